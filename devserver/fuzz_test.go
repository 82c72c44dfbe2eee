package main

import (
	"strconv"
	"strings"
	"testing"
	"unicode"
	"unicode/utf8"
)

// Fuzz targets for what the server decodes from clients. `go test` runs
// their seeds; CTest also runs each for a few seconds with -fuzz.

func FuzzCleanFileName(f *testing.F) {
	for _, seed := range []string{"photo.png", `C:\Users\a\b.txt`, "../../etc/passwd", "..", " ", "a\x00b", "日本語.md", "a/"} {
		f.Add(seed)
	}
	f.Fuzz(func(t *testing.T, raw string) {
		name, err := cleanFileName(raw)
		if err != nil {
			return
		}
		if name == "" || name == "." || name == ".." || strings.ContainsAny(name, `/\`) || !utf8.ValidString(name) ||
			strings.IndexFunc(name, unicode.IsControl) >= 0 {
			t.Fatalf("cleanFileName(%q) = %q", raw, name)
		}
	})
}

func FuzzMeetingBody(f *testing.F) {
	for _, seed := range []string{
		meetingBody("Planning", 1_700_000_000, 1_700_003_600, 1),
		meetingBody("x", 1, 1<<62, 0) + " ",
		`{"IsAudienceDefault":1}{}`, `[]`, `{"BeginAt":1e99}`, `{"Topic":"\u202e"}`,
	} {
		f.Add(seed)
	}
	f.Fuzz(func(t *testing.T, body string) {
		var b NewMeetingBody
		if decodeJSONBody(strings.NewReader(body), &b) != nil {
			return
		}
		b, err := validateNewMeeting(b)
		if err != nil {
			return
		}
		if b.Topic == "" || hasUnsafeCharacters(b.Topic) || b.BeginAt <= 0 || b.EndAt < b.BeginAt || b.EndAt > latestTime {
			t.Fatalf("accepted %+v from %q", b, body)
		}
	})
}

func FuzzSignalPayloads(f *testing.F) {
	for _, seed := range []string{
		`{"Kind":"candidate","Payload":"{\"candidate\":\"candidate:1 1 udp 1 127.0.0.1 9 typ host\",\"sdpMid\":\"0\",\"sdpMLineIndex\":0}"}`,
		`{"Kind":"message","Payload":"{\"Name\":\"a\",\"CreatedAt\":1,\"Text\":\"hi\"}"}`,
		`{"Kind":"first-offer","Payload":"{\"sdp\":\"v=0\\r\\nm=audio 9 UDP 0\\r\\na=mid:0\",\"type\":\"offer\"}"}`,
		`{"Kind":1}`, `{"Payload":"{\"sdpMLineIndex\":99999}"}`,
	} {
		f.Add(seed)
	}
	f.Fuzz(func(t *testing.T, frame string) {
		var env envelope
		if decodePayload(frame, &env) != nil {
			return
		}
		var c CandidatePayload
		decodePayload(env.Payload, &c)
		var chat ChatMessage
		decodePayload(env.Payload, &chat)
		var d SessionDescription
		if decodePayload(env.Payload, &d) == nil {
			firstMid(d.SDP)
		}
	})
}

// Meeting and personal codes come from what users type and share.
func FuzzCodes(f *testing.F) {
	store, err := OpenStore(f.TempDir())
	if err != nil {
		f.Fatal(err)
	}
	f.Cleanup(func() { store.Close() })
	owner, err := store.EnsureUser("owner@example.com", 1)
	if err != nil {
		f.Fatal(err)
	}
	m, err := store.CreateMeeting(MeetingRecord{UserID: owner.ID, MinutesUserID: owner.ID, IsAudienceDefault: 1,
		Topic: "t", Code: randomCode(meetingCodeLength), BeginAt: 1, EndAt: 2}, nil, 1)
	if err != nil {
		f.Fatal(err)
	}
	s := &Server{store: store}
	meetingCode := strconv.FormatInt(m.ID, 10) + "-" + m.Code
	personalCode := strconv.FormatInt(owner.ID, 10) + "-" + owner.UUID
	for _, seed := range []string{meetingCode, personalCode, "-", "1-", "9223372036854775808-x", " 1-x ", "1-00000000-0000-0000-0000-000000000000"} {
		f.Add(seed)
	}
	f.Fuzz(func(t *testing.T, code string) {
		if found, err := s.meetingByCode(code); err == nil && strings.TrimSpace(code) != meetingCode {
			t.Fatalf("%q opened meeting %d", code, found.ID)
		}
		if found, err := s.parsePersonalCode(code); err == nil && !strings.EqualFold(strings.TrimSpace(code), personalCode) {
			t.Fatalf("%q opened the room of user %d", code, found.ID)
		}
	})
}
