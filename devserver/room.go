package main

import (
	"sync"
	"sync/atomic"
	"time"
)

// Room is one open meeting room: the members present and the tracks they
// publish. Records and lists change under mu; signals go out after it is
// released.
type Room struct {
	roomSpec

	mu      sync.Mutex
	members []*Member
}

// roomSpec is what a room is opened with.
type roomSpec struct {
	key             string
	meetingID       int64 // as in-room operations name it: negative for a personal room
	hostUserID      int64
	audienceDefault int
}

// Member is one participant (one client connection) in a room.
type Member struct {
	room   *Room
	userID int64
	record MemberRecord // guarded by room.mu
	conn   *signalConn
	peer   peerSide

	ready     bool              // guarded by room.mu: the peer takes forwarded tracks
	published []*publishedTrack // guarded by room.mu
	tracks    int               // guarded by room.mu: tracks claimed, published or not

	// allowed mirrors the record's role for the forwarding goroutines: an
	// audience member's media reaches nobody until the host lets them speak.
	allowed atomic.Bool
}

// refreshAllowedLocked follows a change of the member's role. A member who
// may be heard again gets a key frame asked for at once, so its picture
// comes back without waiting for the next periodic request. Caller holds
// room.mu (or the member is not in a room yet).
func (m *Member) refreshAllowedLocked() {
	allowed := m.record.IsHost || m.record.IsCoHost || !m.record.IsAudience
	if m.allowed.Swap(allowed) || !allowed {
		return
	}
	for _, t := range m.published {
		t.askKeyFrame()
	}
}

// peerSide is one member's peer connection in either negotiation mode.
type peerSide interface {
	// handle takes one signal of the member's mode; false for unknown kinds.
	handle(kind, payload string) (bool, error)
	// addForwards sends the given tracks of other members to this member.
	addForwards(tracks []*publishedTrack)
	// dropPublisher stops sending the tracks of a member who left.
	dropPublisher(memberID string)
	close()
}

// Rooms is the registry of open rooms. It also remembers which account
// each member id belongs to, so that an id stays with the account that
// made it after its member left: nobody can step into another user's place
// in a room (and into the role the others gave it) by reusing the id.
type Rooms struct {
	mu     sync.Mutex
	rooms  map[string]*Room
	owners map[string]memberOwner
}

// memberOwner is the account of a member id and when it was last in use.
type memberOwner struct {
	userID int64
	seen   time.Time
}

// Member ids are forgotten this long after their member left, once there
// are many of them; when there are many more, those gone a few minutes (a
// dropped client is back well before) go too.
const (
	memberIDKeep      = 24 * time.Hour
	memberIDKeepShort = 10 * time.Minute
	memberIDsBeforeGC = 4096
)

func newRooms() *Rooms { return &Rooms{rooms: map[string]*Room{}, owners: map[string]memberOwner{}} }

// admission tells why a member may not join, or "" when it may.
func (rs *Rooms) admission(userID int64, memberID string) string {
	rs.mu.Lock()
	defer rs.mu.Unlock()
	return rs.admissionLocked(userID, memberID)
}

func (rs *Rooms) admissionLocked(userID int64, memberID string) string {
	if owner, ok := rs.owners[memberID]; ok && owner.userID != userID {
		return memberIDInUseText
	}
	connections := 0
	for _, room := range rs.rooms {
		room.mu.Lock()
		connections += len(room.membersOfLocked(userID))
		room.mu.Unlock()
	}
	if connections >= connectionsPerAccount {
		return tooManyConnectionsText
	}
	return ""
}

// join adds a member to the room named by key, opening the room if needed.
// It fails with a reason when the member id is taken or the account has
// its fill of connections.
func (rs *Rooms) join(template roomSpec, m *Member) (*Room, string) {
	rs.mu.Lock()
	defer rs.mu.Unlock()
	if refusal := rs.admissionLocked(m.userID, m.record.MemberID); refusal != "" {
		return nil, refusal
	}
	// Before the room's lock is taken: the sweep takes every room's.
	rs.forgetOldOwnersLocked()
	room, ok := rs.rooms[template.key]
	if !ok {
		room = &Room{roomSpec: template}
		rs.rooms[template.key] = room
	}
	room.mu.Lock()
	defer room.mu.Unlock()
	for _, other := range room.members {
		if other.record.MemberID == m.record.MemberID {
			return room, memberIDInUseText
		}
	}
	rs.owners[m.record.MemberID] = memberOwner{userID: m.userID, seen: time.Now()}
	m.room = room
	room.members = append(room.members, m)
	return room, ""
}

// forgetOldOwnersLocked drops the ids of members long gone, so that a
// stream of fresh ids does not grow the map for good.
func (rs *Rooms) forgetOldOwnersLocked() {
	if len(rs.owners) < memberIDsBeforeGC {
		return
	}
	present := map[string]bool{}
	for _, room := range rs.rooms {
		room.mu.Lock()
		for _, m := range room.members {
			present[m.record.MemberID] = true
		}
		room.mu.Unlock()
	}
	keep := memberIDKeep
	if len(rs.owners) >= 4*memberIDsBeforeGC {
		keep = memberIDKeepShort
	}
	for id, owner := range rs.owners {
		if !present[id] && time.Since(owner.seen) > keep {
			delete(rs.owners, id)
		}
	}
}

// leave removes a member; the room closes when it is empty.
func (rs *Rooms) leave(m *Member) {
	rs.mu.Lock()
	defer rs.mu.Unlock()
	room := m.room
	room.mu.Lock()
	defer room.mu.Unlock()
	for i, other := range room.members {
		if other == m {
			room.members = append(room.members[:i:i], room.members[i+1:]...)
			break
		}
	}
	rs.owners[m.record.MemberID] = memberOwner{userID: m.userID, seen: time.Now()}
	if len(room.members) == 0 && rs.rooms[room.key] == room {
		delete(rs.rooms, room.key)
	}
}

// byMeetingID finds the open room that in-room operations name.
func (rs *Rooms) byMeetingID(meetingID int64) *Room {
	rs.mu.Lock()
	defer rs.mu.Unlock()
	for _, room := range rs.rooms {
		if room.meetingID == meetingID {
			return room
		}
	}
	return nil
}

// all returns every open room.
func (rs *Rooms) all() []*Room {
	rs.mu.Lock()
	defer rs.mu.Unlock()
	list := make([]*Room, 0, len(rs.rooms))
	for _, room := range rs.rooms {
		list = append(list, room)
	}
	return list
}

// listLocked returns the member list in join order. Caller holds mu.
func (r *Room) listLocked() []MemberRecord {
	list := make([]MemberRecord, 0, len(r.members))
	for _, m := range r.members {
		list = append(list, m.record)
	}
	return list
}

// connsLocked returns every member's connection. Caller holds mu.
func (r *Room) connsLocked() []*signalConn {
	conns := make([]*signalConn, 0, len(r.members))
	for _, m := range r.members {
		conns = append(conns, m.conn)
	}
	return conns
}

// memberLocked finds a member by id. Caller holds mu.
func (r *Room) memberLocked(memberID string) *Member {
	for _, m := range r.members {
		if m.record.MemberID == memberID {
			return m
		}
	}
	return nil
}

// membersOfLocked returns the members a user has in the room. Caller holds mu.
func (r *Room) membersOfLocked(userID int64) []*Member {
	var list []*Member
	for _, m := range r.members {
		if m.userID == userID {
			list = append(list, m)
		}
	}
	return list
}

// broadcast sends one prepared frame to every connection.
func broadcast(conns []*signalConn, frame []byte) {
	for _, c := range conns {
		c.sendFrame(frame)
	}
}

// pushMemberList sends a "member-list" to every member and returns the
// reply form for an in-room operation. Caller holds mu; the frames are
// queued per connection, so the order of lists is the order of changes.
func (r *Room) pushMemberListLocked(reply MemberListReply) MemberListReply {
	reply.MemberList = r.listLocked()
	frame, err := encodeJSON(MemberListSignal{Kind: "member-list", MemberListReply: reply})
	if err == nil {
		broadcast(r.connsLocked(), frame)
	}
	return reply
}

// pushJoinLocked announces a newcomer: the others get the list with
// NewMember, the newcomer the same list without it, since nobody is to be
// told that they themselves joined. Caller holds mu.
func (r *Room) pushJoinLocked(newcomer *Member) {
	self := newcomer.record
	list := r.listLocked()
	toOthers, err := encodeJSON(MemberListSignal{Kind: "member-list",
		MemberListReply: MemberListReply{MemberList: list, NewMember: &self}})
	if err != nil {
		return
	}
	toNewcomer, err := encodeJSON(MemberListSignal{Kind: "member-list",
		MemberListReply: MemberListReply{MemberList: list}})
	if err != nil {
		return
	}
	for _, m := range r.members {
		if m == newcomer {
			m.conn.sendFrame(toNewcomer)
		} else {
			m.conn.sendFrame(toOthers)
		}
	}
}

// markReady lets a member take forwarded tracks and returns the tracks
// already published by the others.
func (r *Room) markReady(m *Member) []*publishedTrack {
	r.mu.Lock()
	defer r.mu.Unlock()
	m.ready = true
	var tracks []*publishedTrack
	for _, other := range r.members {
		if other != m {
			tracks = append(tracks, other.published...)
		}
	}
	return tracks
}

// claimTrack counts one more published track for m; false when m has its
// fill already. Every forwarded track is an m-line in everybody else's
// offers, so one member cannot be allowed to add them without end.
func (r *Room) claimTrack(m *Member) bool {
	r.mu.Lock()
	defer r.mu.Unlock()
	if m.tracks >= tracksPerMember {
		return false
	}
	m.tracks++
	return true
}

// publish records a member's new track and hands it to every ready member.
func (r *Room) publish(t *publishedTrack) {
	r.mu.Lock()
	owner := t.owner
	owner.published = append(owner.published, t)
	var subscribers []*Member
	for _, other := range r.members {
		if other != owner && other.ready {
			subscribers = append(subscribers, other)
		}
	}
	r.mu.Unlock()
	for _, sub := range subscribers {
		sub.peer.addForwards([]*publishedTrack{t})
	}
}
