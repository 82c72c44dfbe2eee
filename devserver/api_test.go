package main

import (
	"encoding/json"
	"fmt"
	"net/http"
	"strconv"
	"strings"
	"testing"
	"time"
)

func decode[T any](t *testing.T, text string) T {
	t.Helper()
	var v T
	if err := json.Unmarshal([]byte(text), &v); err != nil {
		t.Fatalf("decoding %q: %v", text, err)
	}
	return v
}

func meetingBody(topic string, begin, end int64, recurring int) string {
	return fmt.Sprintf(`{"IsAudienceDefault":1,"BeginAt":%d,"EndAt":%d,"Topic":%q,"Description":"brief","Recurring":%d}`,
		begin, end, topic, recurring)
}

func TestSignInRefusals(t *testing.T) {
	ts := startServer(t, "")
	email := "dora@example.com"
	sendCode := func() string { return ts.mustCall("GET", "SigninSendCode", query("Email", email), "") }
	signin := func(code, codeToken string) (int, string) {
		return ts.call("GET", "Signin", query("Email", email, "Code", code, "CodeToken", codeToken), "")
	}
	wrong := func(code string) string { // a code that differs from the real one
		if code == "000000" {
			return "111111"
		}
		return "000000"
	}

	t.Run("wrong code, then the right one", func(t *testing.T) {
		ct := sendCode()
		status, text := signin(wrong(ts.lastCode(email)), ct)
		if status != http.StatusBadRequest || text != "Wrong code" {
			t.Fatalf("got %d %q", status, text)
		}
		if status, text := signin(ts.lastCode(email), ct); status != http.StatusOK || len(text) != 64 {
			t.Fatalf("got %d %q", status, text)
		}
	})
	t.Run("a code works once", func(t *testing.T) {
		ct := sendCode()
		code := ts.lastCode(email)
		signin(code, ct)
		if status, text := signin(code, ct); status == http.StatusOK || !strings.Contains(text, "used already") {
			t.Fatalf("got %d %q", status, text)
		}
	})
	t.Run("too many wrong codes lock the request", func(t *testing.T) {
		ct := sendCode()
		code := ts.lastCode(email)
		for i := 0; i < maxCodeAttempts; i++ {
			signin(wrong(code), ct)
		}
		if status, text := signin(code, ct); status == http.StatusOK || !strings.Contains(text, "Too many") {
			t.Fatalf("got %d %q", status, text)
		}
	})
	t.Run("expired code", func(t *testing.T) {
		short := startServer(t, "", "--code-ttl", "1ms")
		ct := short.mustCall("GET", "SigninSendCode", query("Email", email), "")
		time.Sleep(20 * time.Millisecond)
		status, text := short.call("GET", "Signin", query("Email", email, "Code", short.lastCode(email), "CodeToken", ct), "")
		if status == http.StatusOK || !strings.Contains(text, "expired") {
			t.Fatalf("got %d %q", status, text)
		}
	})
	t.Run("code token of another address", func(t *testing.T) {
		ct := ts.mustCall("GET", "SigninSendCode", query("Email", "eve@example.com"), "")
		status, text := signin(ts.lastCode("eve@example.com"), ct)
		if status == http.StatusOK || !strings.Contains(text, "Unknown code request") {
			t.Fatalf("got %d %q", status, text)
		}
	})
	t.Run("accounts are made once, by lower-case address, without a name", func(t *testing.T) {
		first := decode[UserRecord](t, ts.mustCall("GET", "GetUser", query("Token", ts.signIn("Fay@Example.COM", "")), ""))
		again := decode[UserRecord](t, ts.mustCall("GET", "GetUser", query("Token", ts.signIn("fay@example.com", "")), ""))
		if first.ID != again.ID || first.Email != "fay@example.com" || first.Name != "" || !isUUID(first.UUID) {
			t.Fatalf("first %+v, again %+v", first, again)
		}
	})
}

// world is a small fixture: Alice hosts a weekly meeting whose newcomers
// join as audience (IsAudienceDefault 2); Bob records and attends it; Carol
// has nothing to do with it.
type world struct {
	ts                *testServer
	alice, bob, carol string
	meeting           MeetingRecord
}

func newWorld(t *testing.T, extra ...string) *world {
	ts := startServer(t, "", extra...)
	w := &world{ts: ts, alice: ts.signIn("alice@example.com", "Alice"), bob: ts.signIn("bob@example.com", "Bob"),
		carol: ts.signIn("carol@example.com", "Carol")}
	now := time.Now().Unix()
	w.meeting = decode[MeetingRecord](t, ts.mustCall("POST", "CreateMeeting",
		query("Token", w.alice, "MinutesEmail", "bob@example.com"),
		strings.Replace(meetingBody("Planning", now-60, now+3600, 2), `"IsAudienceDefault":1`, `"IsAudienceDefault":2`, 1)))
	ts.mustCall("GET", "JoinMeeting", query("Token", w.bob, "Code", w.code(), "UserMeetingCode", w.code()), "")
	return w
}

// roleChange runs an in-room role operation as the host (alice) at addr.
func (w *world) roleChange(addr, op, memberID string) {
	w.ts.t.Helper()
	q := query("Token", w.alice, "MeetingID", strconv.FormatInt(w.meeting.ID, 10), "MemberID", memberID)
	if status, text := w.ts.callAt(addr, "GET", op, q, ""); status != http.StatusOK {
		w.ts.t.Fatalf("%s: %d %s", op, status, text)
	}
}

func (w *world) code() string { return strconv.FormatInt(w.meeting.ID, 10) + "-" + w.meeting.Code }

func TestAPIRefusals(t *testing.T) {
	w := newWorld(t)
	id := strconv.FormatInt(w.meeting.ID, 10)
	meetingJSON := func(edit func(*MeetingRecord)) string {
		m := w.meeting
		edit(&m)
		b, _ := json.Marshal(m)
		return string(b)
	}
	now := time.Now().Unix()
	cases := []struct {
		name, method, op string
		q                []string
		body             string
		status           int
		text             string
	}{
		{"no token", "GET", "GetUser", []string{"Token", ""}, "", 401, "Not signed in"},
		{"unknown token", "GET", "GetUser", []string{"Token", strings.Repeat("ab", 32)}, "", 401, "sign in again"},
		{"unknown operation", "GET", "DropTables", []string{"Token", w.alice}, "", 404, "Unknown operation"},
		{"wrong method", "GET", "CreateMeeting", []string{"Token", w.alice}, "", 405, "expects POST"},
		{"empty e-mail", "GET", "SigninSendCode", []string{"Email", "  "}, "", 400, "Email is missing"},
		{"malformed e-mail", "GET", "SigninSendCode", []string{"Email", "a@b@c"}, "", 400, "Invalid email"},
		{"empty name", "GET", "UpdateUser", []string{"Token", w.alice, "Name", "  "}, "", 400, "Name is missing"},
		{"meeting of others", "GET", "GetMeeting", []string{"Token", w.carol, "MeetingID", id}, "", 404, "Meeting not found"},
		{"meeting id not a number", "GET", "GetMeeting", []string{"Token", w.alice, "MeetingID", "1 OR 1=1"}, "", 400, "Invalid MeetingID"},
		{"wrong meeting code", "GET", "JoinMeeting", []string{"Token", w.carol, "Code", id + "-000", "UserMeetingCode", id + "-000"}, "", 404, "Invalid meeting code"},
		{"meeting code without id", "GET", "JoinMeeting", []string{"Token", w.carol, "Code", "abc", "isJoin", "2"}, "", 404, "Invalid meeting code"},
		{"attendee edits", "POST", "UpdateMeeting", []string{"Token", w.carol}, meetingJSON(func(m *MeetingRecord) {}), 404, "Meeting not found"},
		{"bad personal code", "GET", "GetUserMeeting", []string{"Token", w.carol, "UserMeetingCode", "1-00000000-0000-0000-0000-000000000000"}, "", 404, "Invalid personal meeting code"},
		{"empty topic", "POST", "CreateMeeting", []string{"Token", w.alice, "MinutesEmail", ""}, meetingBody(" ", now, now+60, 0), 400, "Topic is missing"},
		{"ends before it begins", "POST", "CreateMeeting", []string{"Token", w.alice, "MinutesEmail", ""}, meetingBody("x", now, now-60, 0), 400, "must end after"},
		{"bad recurrence", "POST", "CreateMeeting", []string{"Token", w.alice, "MinutesEmail", ""}, meetingBody("x", now, now+60, 7), 400, "Recurring"},
		{"body not JSON", "POST", "CreateMeeting", []string{"Token", w.alice, "MinutesEmail", ""}, "{", 400, "Invalid JSON"},
		{"bytes after the body", "POST", "CreateMeeting", []string{"Token", w.alice, "MinutesEmail", ""}, meetingBody("x", now, now+60, 0) + `{"Topic":"y"}`, 400, "Invalid JSON"},
		{"ends after year 9999", "POST", "CreateMeeting", []string{"Token", w.alice, "MinutesEmail", ""}, meetingBody("x", now, 1<<63-1, 0), 400, "before the year 10000"},
		{"control character in topic", "POST", "CreateMeeting", []string{"Token", w.alice, "MinutesEmail", ""}, strings.Replace(meetingBody("@", now, now+60, 0), "@", `a\u0007b`, 1), 400, "control characters"},
		{"bidi override in topic", "POST", "CreateMeeting", []string{"Token", w.alice, "MinutesEmail", ""}, strings.Replace(meetingBody("@", now, now+60, 0), "@", `invoice\u202Efdp.exe`, 1), 400, "control characters"},
		{"bidi isolate in name", "GET", "UpdateUser", []string{"Token", w.alice, "Name", "Ali⁧ce"}, "", 400, "control characters"},
		{"copy of someone else's meeting", "POST", "CreateMeeting", []string{"Token", w.bob, "MinutesEmail", "", "FormMeetingID", id}, meetingBody("x", now, now+60, 0), 403, "Only the host"},
		{"in-room op on a closed room", "GET", "AllowMember", []string{"Token", w.alice, "MeetingID", id, "MemberID", newUUID()}, "", 404, "not open"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			status, text := w.ts.call(c.method, c.op, query(c.q...), c.body)
			if status != c.status || !strings.Contains(text, c.text) {
				t.Fatalf("got %d %q, want %d with %q", status, text, c.status, c.text)
			}
		})
	}
}

func TestMeetingRolesAndAttendance(t *testing.T) {
	w := newWorld(t)
	ts := w.ts
	id := strconv.FormatInt(w.meeting.ID, 10)
	detail := func(token string) MeetingDetail {
		return decode[MeetingDetail](t, ts.mustCall("GET", "GetMeeting", query("Token", token, "MeetingID", id), ""))
	}
	update := func(token string, description, minutes string) int {
		m := detail(w.alice).Meeting
		m.Description, m.Minutes = description, minutes
		b, _ := json.Marshal(m)
		status, _ := ts.call("POST", "UpdateMeeting", query("Token", token), string(b))
		return status
	}

	d := detail(w.bob)
	if d.User.Name != "Alice" || d.MinutesUser.Email != "bob@example.com" || len(d.MeetingUserList) != 1 ||
		d.UserList[0].Email != "bob@example.com" || d.Meeting.SFU != ts.addr {
		t.Fatalf("detail %+v", d)
	}
	// The host changes only the brief, the recorder only the minutes.
	if update(w.alice, "host brief", "host minutes") != 200 || update(w.bob, "recorder brief", "recorder minutes") != 200 {
		t.Fatal("update refused")
	}
	if m := detail(w.alice).Meeting; m.Description != "host brief" || m.Minutes != "recorder minutes" {
		t.Fatalf("after updates: %q / %q", m.Description, m.Minutes)
	}
	ts.mustCall("GET", "JoinMeeting", query("Token", w.carol, "Code", w.code(), "UserMeetingCode", w.code()), "")
	if update(w.carol, "x", "y") != http.StatusForbidden {
		t.Fatal("an attendee changed the meeting")
	}
	if list := decode[[]MeetingRecord](t, ts.mustCall("GET", "GetMeetingList", query("Token", w.carol, "LastMeetingID", ""), "")); len(list) != 1 {
		t.Fatalf("carol sees %d meetings after joining", len(list))
	}
	// Confirming twice keeps one attendance with the first time.
	ts.mustCall("GET", "JoinMeeting", query("Token", w.carol, "Code", w.code(), "isJoin", "2"), "")
	if n := len(detail(w.alice).MeetingUserList); n != 2 {
		t.Fatalf("%d attendances", n)
	}
}

func TestFollowUpMeetings(t *testing.T) {
	w := newWorld(t)
	ts := w.ts
	now := time.Now().Unix()
	create := func(from int64, recurring int) (int, string) {
		return ts.call("POST", "CreateMeeting", query("Token", w.alice, "MinutesEmail", "bob@example.com",
			"FormMeetingID", strconv.FormatInt(from, 10)), meetingBody("Planning", now+86400, now+90000, recurring))
	}
	// The fixture meeting is weekly: its next occurrence can be made once.
	status, text := create(w.meeting.ID, 2)
	if status != 200 {
		t.Fatalf("next occurrence: %d %s", status, text)
	}
	next := decode[MeetingRecord](t, text)
	d := decode[MeetingDetail](t, ts.mustCall("GET", "GetMeeting", query("Token", w.bob, "MeetingID", strconv.FormatInt(next.ID, 10)), ""))
	if len(d.UserList) != 1 || d.UserList[0].Email != "bob@example.com" || next.Code == w.meeting.Code {
		t.Fatalf("next occurrence did not copy the attendees: %+v", d)
	}
	if status, text := create(w.meeting.ID, 2); status == 200 || strings.TrimSpace(text) != "created" {
		t.Fatalf("second next occurrence: %d %q", status, text)
	}
	// A one-off meeting can be duplicated any number of times.
	oneOff := decode[MeetingRecord](t, ts.mustCall("POST", "CreateMeeting", query("Token", w.alice, "MinutesEmail", ""),
		meetingBody("One-off", now, now+60, 0)))
	for i := 0; i < 2; i++ {
		if status, text := create(oneOff.ID, 0); status != 200 {
			t.Fatalf("duplicate %d: %d %s", i, status, text)
		}
	}
}

func TestMeetingListPaging(t *testing.T) {
	ts := startServer(t, "")
	token := ts.signIn("pat@example.com", "Pat")
	base := time.Date(2030, 1, 1, 0, 0, 0, 0, time.UTC).Unix()
	for i := 0; i < MeetingPageSize+5; i++ {
		begin := base + int64(i)*86400
		ts.mustCall("POST", "CreateMeeting", query("Token", token, "MinutesEmail", ""), meetingBody(fmt.Sprint("m", i), begin, begin+60, 0))
	}
	page := func(pairs ...string) []MeetingRecord {
		return decode[[]MeetingRecord](t, ts.mustCall("GET", "GetMeetingList", query(append([]string{"Token", token}, pairs...)...), ""))
	}
	first := page("LastMeetingID", "")
	if len(first) != MeetingPageSize {
		t.Fatalf("first page has %d", len(first))
	}
	for i := 1; i < len(first); i++ {
		if first[i].ID >= first[i-1].ID {
			t.Fatal("not ordered by ID descending")
		}
	}
	last := strconv.FormatInt(first[len(first)-1].ID, 10)
	if second := page("LastMeetingID", last, "BeginAtGreaterThan", "", "BeginAtLessThan", ""); len(second) != 5 {
		t.Fatalf("second page has %d", len(second))
	}
	if third := page("LastMeetingID", strconv.FormatInt(first[len(first)-1].ID-5, 10), "BeginAtGreaterThan", "", "BeginAtLessThan", ""); len(third) != 0 {
		t.Fatalf("past the end: %d", len(third))
	}
	// Days 10 to 12 only (the bounds are strict).
	bounded := page("LastMeetingID", "", "BeginAtGreaterThan", strconv.FormatInt(base+9*86400, 10),
		"BeginAtLessThan", strconv.FormatInt(base+13*86400, 10))
	if len(bounded) != 3 || bounded[0].Topic != "m12" || bounded[2].Topic != "m10" {
		t.Fatalf("bounded page: %+v", bounded)
	}
}

func TestPersonalCodeRenewal(t *testing.T) {
	ts := startServer(t, "", "--meeting-turn", "127.0.0.1:3999")
	owner := ts.signIn("olga@example.com", "Olga")
	guest := ts.signIn("gus@example.com", "Gus")
	user := decode[UserRecord](t, ts.mustCall("GET", "GetUser", query("Token", owner), ""))
	code := fmt.Sprintf("%d-%s", user.ID, user.UUID)
	got := decode[OwnerRecord](t, ts.mustCall("GET", "GetUserMeeting", query("Token", guest, "Code", code, "UserMeetingCode", code), ""))
	if got.ID != user.ID || got.Name != "Olga" || got.SFU != ts.addr || got.TURN != "127.0.0.1:3999" {
		t.Fatalf("owner record %+v", got)
	}
	renewed := decode[UserRecord](t, ts.mustCall("GET", "UpdateUserUUID", query("Token", owner), ""))
	if renewed.UUID == user.UUID || !isUUID(renewed.UUID) {
		t.Fatalf("UUID not renewed: %q", renewed.UUID)
	}
	if status, _ := ts.call("GET", "GetUserMeeting", query("Token", guest, "UserMeetingCode", code), ""); status == 200 {
		t.Fatal("the old personal code still works")
	}
	if status, _ := ts.call("GET", "GetUserMeeting", query("Token", guest, "UserMeetingCode", strings.ToUpper(fmt.Sprintf("%d-%s", user.ID, renewed.UUID))), ""); status != 200 {
		t.Fatal("the new personal code in capitals is refused")
	}
}
