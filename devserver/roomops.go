package main

import (
	"net/http"
	"strings"
)

// inRoom is an in-room operation's view of the room: the caller's members
// and role. Everything below runs with room.mu held.
type inRoom struct {
	room     *Room
	callers  []*Member
	isHost   bool
	isCoHost bool
}

// withRoom finds the room named by MeetingID, checks that the caller is in
// it, and runs act under the room lock.
func (s *Server) withRoom(c *call, act func(r *inRoom) (any, error)) (any, error) {
	meetingID, ok, err := queryInt(c.query, "MeetingID")
	if err != nil {
		return nil, err
	}
	if !ok || meetingID == 0 {
		return nil, badRequest("MeetingID is missing")
	}
	// Someone who is not in the room gets the answer for a room that is not
	// open: a different one would tell strangers which meetings run now.
	notOpen := refuse(http.StatusNotFound, "The meeting room is not open")
	room := s.rooms.byMeetingID(meetingID)
	if room == nil {
		return nil, notOpen
	}
	room.mu.Lock()
	defer room.mu.Unlock()
	r := &inRoom{room: room, callers: room.membersOfLocked(c.user.ID)}
	if len(r.callers) == 0 {
		return nil, notOpen
	}
	for _, m := range r.callers {
		r.isHost = r.isHost || m.record.IsHost
		r.isCoHost = r.isCoHost || m.record.IsCoHost
	}
	return act(r)
}

func (r *inRoom) target(c *call) (*Member, error) {
	memberID := strings.ToLower(strings.TrimSpace(c.query.Get("MemberID")))
	if memberID == "" {
		return nil, badRequest("MemberID is missing")
	}
	m := r.room.memberLocked(memberID)
	if m == nil {
		return nil, refuse(http.StatusNotFound, "Member not found")
	}
	return m, nil
}

func (r *inRoom) requireHost() error {
	if !r.isHost {
		return forbidden("Only the host can do this")
	}
	return nil
}

func (r *inRoom) requireHostOrCoHost() error {
	if !r.isHost && !r.isCoHost {
		return forbidden("Only the host or a co-host can do this")
	}
	return nil
}

// changeRole applies a role change to the target and pushes the new list.
func (s *Server) changeRole(c *call, hostOnly bool, change func(r *inRoom, t *Member) (downgraded bool, err error)) (any, error) {
	return s.withRoom(c, func(r *inRoom) (any, error) {
		check := r.requireHostOrCoHost
		if hostOnly {
			check = r.requireHost
		}
		if err := check(); err != nil {
			return nil, err
		}
		t, err := r.target(c)
		if err != nil {
			return nil, err
		}
		if t.record.IsHost {
			return nil, forbidden("The host's role cannot be changed")
		}
		downgraded, err := change(r, t)
		if err != nil {
			return nil, err
		}
		t.refreshAllowedLocked()
		reply := MemberListReply{}
		if downgraded {
			// The demoted member's client turns its video off by itself.
			t.record.VideoDisabled = true
			record := t.record
			reply.DowngradeMember = &record
		}
		return r.room.pushMemberListLocked(reply), nil
	})
}

func (s *Server) allowMember(c *call) (any, error) {
	return s.changeRole(c, false, func(r *inRoom, t *Member) (bool, error) {
		t.record.IsAudience = false
		return false, nil
	})
}

func (s *Server) disallowMember(c *call) (any, error) {
	return s.changeRole(c, false, func(r *inRoom, t *Member) (bool, error) {
		if t.record.IsCoHost && !r.isHost {
			return false, forbidden("Only the host can demote a co-host")
		}
		t.record.IsCoHost = false
		t.record.IsAudience = true
		return true, nil
	})
}

func (s *Server) assignCoHost(c *call) (any, error) {
	return s.changeRole(c, true, func(r *inRoom, t *Member) (bool, error) {
		t.record.IsCoHost = true
		t.record.IsAudience = false
		return false, nil
	})
}

func (s *Server) revokeCoHost(c *call) (any, error) {
	return s.changeRole(c, true, func(r *inRoom, t *Member) (bool, error) {
		if !t.record.IsCoHost {
			return false, badRequest("This member is not a co-host")
		}
		t.record.IsCoHost = false
		t.record.IsAudience = true
		return true, nil
	})
}

// raiseHand tells everybody in the room, the caller included; the reply is
// the same signal, which the caller's client handles like a received one.
func (s *Server) raiseHand(c *call) (any, error) {
	return s.withRoom(c, func(r *inRoom) (any, error) {
		frame, err := encodeJSON(HandSignal{Kind: "raise-hand", HandMember: r.callers[0].record})
		if err != nil {
			return nil, err
		}
		broadcast(r.room.connsLocked(), frame)
		return textReply(frame), nil
	})
}

func (s *Server) syncScreen(c *call) (any, error) {
	return s.withRoom(c, func(r *inRoom) (any, error) {
		if err := r.requireHostOrCoHost(); err != nil {
			return nil, err
		}
		t, err := r.target(c)
		if err != nil {
			return nil, err
		}
		frame, err := encodeJSON(envelope{Kind: "sync-screen", Payload: t.record.MemberID})
		if err != nil {
			return nil, err
		}
		broadcast(r.room.connsLocked(), frame)
		return textReply("ok"), nil
	})
}

func (s *Server) updateVideoDisabled(c *call) (any, error) {
	var disabled bool
	switch c.query.Get("VideoDisabled") {
	case "true":
		disabled = true
	case "false":
	default:
		return nil, badRequest("VideoDisabled must be true or false")
	}
	return s.withRoom(c, func(r *inRoom) (any, error) {
		for _, m := range r.callers {
			m.record.VideoDisabled = disabled
		}
		return r.room.pushMemberListLocked(MemberListReply{}), nil
	})
}
