package main

import (
	"encoding/json"
	"errors"
	"fmt"
	"net/http"
	"strconv"
	"strings"
	"testing"
	"time"
)

func memberList(t *testing.T, text string) MemberListReply {
	t.Helper()
	return decode[MemberListReply](t, text)
}

func (f frame) list(t *testing.T) MemberListReply {
	t.Helper()
	data, _ := json.Marshal(f)
	return memberList(t, string(data))
}

func find(list []MemberRecord, memberID string) MemberRecord {
	for _, m := range list {
		if m.MemberID == memberID {
			return m
		}
	}
	return MemberRecord{}
}

// member-list pushes on join, role changes and departure, and the in-room
// operations that cause them, with their role checks.
func TestRosterAndInRoomOperations(t *testing.T) {
	w := newWorld(t)
	ts := w.ts
	id := strconv.FormatInt(w.meeting.ID, 10)
	join := func(token string) *sigClient {
		c, err := dialSignal(t, ts, ts.addr, token, id, "")
		if err != nil {
			t.Fatal(err)
		}
		c.start(nil)
		return c
	}
	alice := join(w.alice)
	first := alice.waitFrame("member-list", nil).list(t)
	// A newcomer's own list names nobody as new: nobody is told that they joined.
	if len(first.MemberList) != 1 || !first.MemberList[0].IsHost || first.MemberList[0].Name != "Alice" ||
		first.NewMember != nil {
		t.Fatalf("first list %+v", first)
	}
	bob := join(w.bob)
	joined := alice.waitFrame("member-list", func(f frame) bool { return strings.Contains(string(f["NewMember"]), bob.memberID) }).list(t)
	if b := find(joined.MemberList, bob.memberID); !b.IsAudience || b.IsHost || !b.VideoDisabled || b.Name != "Bob" {
		t.Fatalf("bob joined as %+v", b)
	}
	if own := bob.waitFrame("member-list", nil).list(t); own.NewMember != nil || len(own.MemberList) != 2 {
		t.Fatalf("bob's own first list %+v", own)
	}

	op := func(token, name string, pairs ...string) (int, string) {
		return ts.call("GET", name, query(append([]string{"Token", token, "MeetingID", id}, pairs...)...), "")
	}
	steps := []struct {
		name      string
		token, op string
		target    string
		status    int
		check     func(r MemberListReply) bool
	}{
		{"audience cannot promote", w.bob, "AllowMember", bob.memberID, 403, nil},
		{"host lets bob speak", w.alice, "AllowMember", bob.memberID, 200,
			func(r MemberListReply) bool { return !find(r.MemberList, bob.memberID).IsAudience }},
		{"speaker cannot appoint", w.bob, "AssignCoHost", bob.memberID, 403, nil},
		{"host appoints bob", w.alice, "AssignCoHost", bob.memberID, 200,
			func(r MemberListReply) bool { return find(r.MemberList, bob.memberID).IsCoHost }},
		{"co-host cannot demote the host", w.bob, "DisallowMember", alice.memberID, 403, nil},
		{"co-host cannot revoke", w.bob, "RevokeCoHost", bob.memberID, 403, nil},
		{"unknown member", w.alice, "AllowMember", newUUID(), 404, nil},
		{"host revokes bob", w.alice, "RevokeCoHost", bob.memberID, 200, func(r MemberListReply) bool {
			b := find(r.MemberList, bob.memberID)
			return !b.IsCoHost && b.IsAudience && r.DowngradeMember != nil && r.DowngradeMember.MemberID == bob.memberID
		}},
	}
	for _, s := range steps {
		status, text := op(s.token, s.op, "MemberID", s.target)
		if status != s.status {
			t.Fatalf("%s: %d %s", s.name, status, text)
		}
		if s.check != nil && !s.check(memberList(t, text)) {
			t.Fatalf("%s: reply %s", s.name, text)
		}
	}
	// Every change was pushed to both members too, the demotion included.
	for _, c := range []*sigClient{alice, bob} {
		c.waitFrame("member-list", func(f frame) bool {
			return strings.Contains(string(f["DowngradeMember"]), bob.memberID)
		})
	}

	status, text := op(w.bob, "UpdateVideoDisabled", "VideoDisabled", "false")
	if status != 200 || find(memberList(t, text).MemberList, bob.memberID).VideoDisabled {
		t.Fatalf("UpdateVideoDisabled: %d %s", status, text)
	}
	status, text = op(w.bob, "RaiseHand")
	var hand HandSignal
	if status != 200 || json.Unmarshal([]byte(text), &hand) != nil || hand.Kind != "raise-hand" || hand.HandMember.Name != "Bob" {
		t.Fatalf("RaiseHand: %d %s", status, text)
	}
	alice.waitFrame("raise-hand", nil)
	if status, _ := op(w.bob, "SyncScreen", "MemberID", bob.memberID); status != 403 {
		t.Fatalf("audience synced the screen: %d", status)
	}
	if status, text := op(w.alice, "SyncScreen", "MemberID", bob.memberID); status != 200 {
		t.Fatalf("SyncScreen: %d %s", status, text)
	}
	if f := bob.waitFrame("sync-screen", nil); f.payload() != bob.memberID {
		t.Fatalf("sync-screen payload %q", f.payload())
	}
	// Outside the room, the room looks closed.
	if status, text := op(w.carol, "RaiseHand"); status != 404 || text != "The meeting room is not open" {
		t.Fatalf("someone outside the room raised a hand: %d %q", status, text)
	}

	// Chat goes to the others under the name and with the time the server knows.
	bob.send("message", ChatMessage{Name: "Mallory", CreatedAt: 1700000000, Text: "hello"})
	var chat ChatMessage
	json.Unmarshal([]byte(alice.waitFrame("message", nil).payload()), &chat)
	if now := time.Now().Unix(); chat.Name != "Bob" || chat.Text != "hello" || chat.CreatedAt < now-5 || chat.CreatedAt > now {
		t.Fatalf("chat relayed as %+v", chat)
	}

	bob.close()
	left := alice.waitFrame("member-list", func(f frame) bool { return strings.Contains(string(f["LeftMember"]), bob.memberID) }).list(t)
	if len(left.MemberList) != 1 {
		t.Fatalf("after bob left: %+v", left)
	}
	time.Sleep(50 * time.Millisecond)
	if n := len(bob.framesOf("message")); n != 0 {
		t.Fatalf("the sender got its own chat line back %d times", n)
	}
}

func TestJoinRefusals(t *testing.T) {
	w := newWorld(t)
	ts := w.ts
	now := time.Now().Unix()
	ended := decode[MeetingRecord](t, ts.mustCall("POST", "CreateMeeting", query("Token", w.alice, "MinutesEmail", ""),
		meetingBody("Over", now-7200, now-3600, 0)))
	id := strconv.FormatInt(w.meeting.ID, 10)
	cases := []struct {
		name, token, meetingID, code string
		status                       int
	}{
		{"not an attendee", w.carol, id, "", 404},
		{"meeting ended", w.alice, strconv.FormatInt(ended.ID, 10), "", 403},
		{"no token", "", id, "", 401},
		{"neither meeting nor code", w.alice, "", "", 400},
		{"stale personal code", w.bob, "", "1-" + newUUID(), 404},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			_, err := dialSignal(t, ts, ts.addr, c.token, c.meetingID, c.code)
			var refusal *apiError
			if !errors.As(err, &refusal) || refusal.Status != c.status {
				t.Fatalf("got %v, want status %d", err, c.status)
			}
		})
	}
}

// A personal room is joined by code; its owner is the host, and in-room
// operations name it by minus the owner's id.
func TestPersonalRoom(t *testing.T) {
	w := newWorld(t)
	ts := w.ts
	owner := decode[UserRecord](t, ts.mustCall("GET", "GetUser", query("Token", w.carol), ""))
	code := fmt.Sprintf("%d-%s", owner.ID, owner.UUID)
	host, err := dialSignal(t, ts, ts.addr, w.carol, "", code)
	if err != nil {
		t.Fatal(err)
	}
	host.start(nil)
	guest, err := dialSignal(t, ts, ts.addr, w.bob, "", code)
	if err != nil {
		t.Fatal(err)
	}
	guest.start(nil)
	list := host.waitFrame("member-list", func(f frame) bool { return strings.Contains(string(f["NewMember"]), guest.memberID) }).list(t)
	if !find(list.MemberList, host.memberID).IsHost || !find(list.MemberList, guest.memberID).IsAudience {
		t.Fatalf("personal room roles: %+v", list.MemberList)
	}
	status, text := ts.call("GET", "AllowMember", query("Token", w.carol, "MeetingID", strconv.FormatInt(-owner.ID, 10), "MemberID", guest.memberID), "")
	if status != http.StatusOK || find(memberList(t, text).MemberList, guest.memberID).IsAudience {
		t.Fatalf("AllowMember in a personal room: %d %s", status, text)
	}
	// An account without a name is listed under a neutral label, never its address.
	nameless, err := dialSignal(t, ts, ts.addr, ts.signIn("nameless@example.com", ""), "", code)
	if err != nil {
		t.Fatal(err)
	}
	nameless.start(nil)
	arrived := host.waitFrame("member-list", func(f frame) bool { return strings.Contains(string(f["NewMember"]), nameless.memberID) }).list(t)
	if n := find(arrived.MemberList, nameless.memberID); n.Name == "" || strings.Contains(n.Name, "@") ||
		arrived.NewMember.Name != n.Name {
		t.Fatalf("nameless member listed as %+v", n)
	}
}

// Joining while very many member ids are remembered forgets those of
// long-gone members, keeps the others bound to their accounts, and does not
// wait on the lock of the room being joined.
func TestMemberIDsOfLongGoneMembersAreForgotten(t *testing.T) {
	rs := newRooms()
	meeting := roomSpec{key: "meeting:1", meetingID: 1}
	if _, refusal := rs.join(meeting, &Member{userID: 1, record: MemberRecord{MemberID: "present"}}); refusal != "" {
		t.Fatal(refusal)
	}
	longAgo := time.Now().Add(-memberIDKeep - time.Minute)
	for i := 0; i < memberIDsBeforeGC; i++ {
		rs.owners[fmt.Sprintf("gone-%d", i)] = memberOwner{userID: 2, seen: longAgo}
	}
	rs.owners["recent"] = memberOwner{userID: 2, seen: time.Now()}
	joined := make(chan string, 1)
	go func() {
		_, refusal := rs.join(meeting, &Member{userID: 3, record: MemberRecord{MemberID: "newcomer"}})
		joined <- refusal
	}()
	select {
	case refusal := <-joined:
		if refusal != "" {
			t.Fatal(refusal)
		}
	case <-time.After(5 * time.Second):
		t.Fatal("the join hung")
	}
	if _, kept := rs.owners["gone-0"]; kept || len(rs.owners) != 3 {
		t.Errorf("%d member ids kept after the sweep", len(rs.owners))
	}
	if _, refusal := rs.join(meeting, &Member{userID: 3, record: MemberRecord{MemberID: "recent"}}); refusal != memberIDInUseText {
		t.Errorf("another account took a recent member id: %q", refusal)
	}
}
