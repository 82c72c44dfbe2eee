package main

import (
	"errors"
	"fmt"
	"net/http"
	"strconv"
	"strings"
	"time"

	"github.com/gorilla/websocket"
)

var upgrader = websocket.Upgrader{
	ReadBufferSize:  16 << 10,
	WriteBufferSize: 16 << 10,
	// The desktop client sends no Origin; the token in the query is what
	// admits a connection.
	CheckOrigin: func(r *http.Request) bool { return true },
}

// signalIdleLimit ends connections that stay silent (no frame, no ping)
// this long; the client pings every 10 s.
const signalIdleLimit = 45 * time.Second

// roomFor checks that the user may enter the room the query names and
// returns its template.
func (s *Server) roomFor(user UserRecord, meetingIDText, personalCode string) (roomSpec, error) {
	if strings.TrimSpace(meetingIDText) != "" {
		id, err := strconv.ParseInt(strings.TrimSpace(meetingIDText), 10, 64)
		if err != nil || id <= 0 {
			return roomSpec{}, badRequest("Invalid MeetingID")
		}
		m, err := s.visibleMeeting(id, user)
		if err != nil {
			return roomSpec{}, err
		}
		if s.now().Unix() > m.EndAt {
			return roomSpec{}, forbidden("The meeting has ended")
		}
		return roomSpec{key: "meeting:" + strconv.FormatInt(m.ID, 10), meetingID: m.ID, hostUserID: m.UserID,
			audienceDefault: m.IsAudienceDefault}, nil
	}
	if strings.TrimSpace(personalCode) == "" {
		return roomSpec{}, badRequest("MeetingID or UserMeetingCode is missing")
	}
	owner, err := s.parsePersonalCode(personalCode)
	if err != nil {
		return roomSpec{}, err
	}
	return roomSpec{key: "personal:" + strconv.FormatInt(owner.ID, 10), meetingID: -owner.ID, hostUserID: owner.ID,
		audienceDefault: 2}, nil
}

// serveSignal answers "/parlavo/ws/sfu": checks the caller, upgrades, joins
// the room and runs the member's signalling until the socket ends.
func (s *Server) serveSignal(w http.ResponseWriter, r *http.Request, hosted bool) {
	q := r.URL.Query()
	refuseHTTP := func(err error) {
		var refusal *apiError
		status, text := http.StatusInternalServerError, "Internal server error"
		if errors.As(err, &refusal) {
			status, text = refusal.Status, refusal.Text
		} else {
			s.log.Printf("signal: %v", err)
		}
		s.log.Printf("GET ws/sfu -> %d", status)
		http.Error(w, text, status)
	}
	user, err := s.authenticate(q.Get("Token"))
	if err != nil {
		refuseHTTP(err)
		return
	}
	memberID := strings.ToLower(strings.TrimSpace(q.Get("UUID")))
	if !isUUID(memberID) {
		refuseHTTP(badRequest("Invalid UUID"))
		return
	}
	template, err := s.roomFor(user, q.Get("MeetingID"), q.Get("UserMeetingCode"))
	if err != nil {
		refuseHTTP(err)
		return
	}
	switch s.rooms.admission(user.ID, memberID) {
	case memberIDInUseText:
		refuseHTTP(refuse(http.StatusConflict, "This member id belongs to someone else"))
		return
	case tooManyConnectionsText:
		refuseHTTP(refuse(http.StatusTooManyRequests, tooManyConnectionsText))
		return
	}
	ws, err := upgrader.Upgrade(w, r, nil)
	if err != nil {
		return // the upgrader has answered already
	}
	conn := newSignalConn(ws)
	defer conn.close()

	name := user.Name
	if name == "" {
		// Member lists reach everyone in the room: an account without a
		// name shows a neutral label, never its e-mail address.
		name = fmt.Sprintf("Guest %d", user.ID)
	}
	isHost := user.ID == template.hostUserID
	m := &Member{userID: user.ID, conn: conn, record: MemberRecord{MemberID: memberID, Name: name, IsHost: isHost,
		IsAudience: !isHost && template.audienceDefault == 2, VideoDisabled: true}}
	m.refreshAllowedLocked()
	if hosted {
		m.peer = newHostedPeer(s, m)
	} else {
		m.peer = newMeetingPeer(s, m)
	}
	room, refusal := s.rooms.join(template, m)
	if refusal != "" {
		// Another connection won the race for the id or the last slot.
		conn.closeGracefully(refusal)
		return
	}
	mode := "meeting"
	if hosted {
		mode = "hosted"
	}
	s.log.Printf("room %s: member %s joined (%s mode)", room.key, memberID, mode)
	room.mu.Lock()
	room.pushJoinLocked(m)
	room.mu.Unlock()

	defer s.leaveRoom(m)
	s.readSignals(m, ws)
}

// readSignals handles the member's frames in arrival order until the
// socket ends.
func (s *Server) readSignals(m *Member, ws *websocket.Conn) {
	ws.SetReadLimit(1 << 20)
	extend := func() { ws.SetReadDeadline(time.Now().Add(signalIdleLimit)) }
	extend()
	ws.SetPingHandler(func(data string) error {
		extend()
		return ws.WriteControl(websocket.PongMessage, []byte(data), time.Now().Add(time.Second))
	})
	for {
		kind, data, err := ws.ReadMessage()
		if err != nil {
			return
		}
		extend()
		if kind != websocket.TextMessage {
			continue
		}
		var env envelope
		if err := decodePayload(string(data), &env); err != nil {
			s.log.Printf("room %s: member %s sent a frame that is not JSON", m.room.key, m.record.MemberID)
			continue
		}
		if err := s.handleSignal(m, env); err != nil {
			var verdict *closingError
			if errors.As(err, &verdict) {
				s.log.Printf("room %s: member %s closed: %s", m.room.key, m.record.MemberID, verdict.reason)
				m.conn.closeGracefully(verdict.reason)
				return
			}
			s.log.Printf("room %s: member %s: %s: %v", m.room.key, m.record.MemberID, env.Kind, err)
		}
	}
}

// handleSignal runs the handler of one received signal.
func (s *Server) handleSignal(m *Member, env envelope) error {
	if env.Kind == "message" {
		return s.relayChat(m, env.Payload)
	}
	handled, err := m.peer.handle(env.Kind, env.Payload)
	if !handled && err == nil {
		s.log.Printf("room %s: ignored signal kind %q", m.room.key, env.Kind)
	}
	return err
}

// relayChat passes a chat line to the other members, under the sender's
// name as the server knows it and with the server's time: a sender's clock
// may be wrong, or lie. Lines that are too long or come too fast are not
// passed on; the sender gets a line from the server saying so.
func (s *Server) relayChat(m *Member, payload string) error {
	var msg ChatMessage
	if err := decodePayload(payload, &msg); err != nil {
		return err
	}
	now := s.now()
	if len(msg.Text) > maxChatTextBytes {
		return s.refuseChat(m, chatTooLongText)
	}
	room := m.room
	if !s.limits.chatLines.take(room.key+"/"+strconv.FormatInt(m.userID, 10), now) {
		return s.refuseChat(m, chatTooFastText)
	}
	room.mu.Lock()
	msg.Name = m.record.Name
	var others []*signalConn
	for _, other := range room.members {
		if other != m {
			others = append(others, other.conn)
		}
	}
	room.mu.Unlock()
	msg.CreatedAt = now.Unix()
	frame, err := chatFrame(msg)
	if err != nil {
		return err
	}
	broadcast(others, frame)
	return nil
}

// refuseChat tells the sender, as a chat line, why its line went nowhere.
// It shows like any received line: in the panel and as a notice. A flood
// gets a few of them, not one per line.
func (s *Server) refuseChat(m *Member, text string) error {
	if !s.limits.chatRefusals.take(m.room.key+"/"+m.record.MemberID, s.now()) {
		return nil
	}
	frame, err := chatFrame(ChatMessage{Name: chatRefusalName, CreatedAt: s.now().Unix(), Text: text})
	if err != nil {
		return err
	}
	m.conn.sendFrame(frame)
	return nil
}

func chatFrame(msg ChatMessage) ([]byte, error) {
	inner, err := encodeJSON(msg)
	if err != nil {
		return nil, err
	}
	return encodeJSON(envelope{Kind: "message", Payload: string(inner)})
}

// leaveRoom removes a member whose socket ended: its peer closes, the
// others stop receiving its tracks and learn of its departure.
func (s *Server) leaveRoom(m *Member) {
	room := m.room
	s.rooms.leave(m)
	m.peer.close()
	room.mu.Lock()
	left := m.record
	others := append([]*Member(nil), room.members...)
	room.pushMemberListLocked(MemberListReply{LeftMember: &left})
	room.mu.Unlock()
	for _, other := range others {
		other.peer.dropPublisher(left.MemberID)
	}
	s.log.Printf("room %s: member %s left", room.key, left.MemberID)
}
