package main

import (
	"encoding/json"
	"fmt"
	"strconv"
	"strings"
	"testing"
	"time"
)

// Two members exchange video and audio through the server; a third who
// joins late gets both, and a departure leaves the others' media flowing.
func TestMeetingModeForwarding(t *testing.T) {
	w := newWorld(t)
	ts := w.ts
	id := strconv.FormatInt(w.meeting.ID, 10)
	ts.mustCall("GET", "JoinMeeting", query("Token", w.carol, "Code", w.code(), "isJoin", "2"), "")

	alice := joinRoom(t, ts, ts.addr, w.alice, id, false)
	bob := joinRoom(t, ts, ts.addr, w.bob, id, false)
	w.roleChange(ts.addr, "AllowMember", bob.memberID)
	got := alice.waitMediaFrom(t, bob)
	bob.waitMediaFrom(t, alice)
	t.Logf("alice got from bob: %+v", got)

	carol := joinRoom(t, ts, ts.addr, w.carol, id, false)
	w.roleChange(ts.addr, "AllowMember", carol.memberID)
	carol.waitMediaFrom(t, alice)
	carol.waitMediaFrom(t, bob)
	alice.waitMediaFrom(t, carol)

	// Renegotiation only ever adds m-lines: every server offer keeps the
	// earlier ones in place and in direction.
	for _, f := range alice.framesOf("offer") {
		var d SessionDescription
		json.Unmarshal([]byte(f.payload()), &d)
		if count := countLines(d.SDP, "a=sendrecv"); count != 0 {
			t.Fatalf("a server offer has %d sendrecv m-lines", count)
		}
	}
	// Trickled candidates name the bundled first m-line by mid and index.
	firstMid := alice.pc.GetTransceivers()[0].Mid()
	if len(alice.framesOf("candidate")) == 0 {
		t.Fatal("no candidate trickled in meeting SFU mode")
	}
	for _, f := range alice.framesOf("candidate") {
		var c CandidatePayload
		if json.Unmarshal([]byte(f.payload()), &c); c.SDPMid != firstMid || c.SDPMLineIndex != 0 || !strings.HasPrefix(c.Candidate, "candidate:") {
			t.Fatalf("candidate %s, want mid %q", f.payload(), firstMid)
		}
	}
	waitUntil(t, "key frame requests to publishers", func() bool {
		alice.mu.Lock()
		defer alice.mu.Unlock()
		return alice.keyRequests > 0
	})

	bob.leave()
	before := alice.from(carol.memberID)
	waitUntil(t, "media after a departure", func() bool {
		return alice.from(carol.memberID).videoFrames > before.videoFrames+10
	})
	if len(alice.framesOf("cf-remove-tracks")) != 0 {
		t.Fatal("hosted-mode signal in meeting mode")
	}
}

// The same in hosted mode: tracks arrive through "cf-offer-senders", a
// departure is "cf-remove-tracks" answered by the client's "cf-offer".
func TestHostedModeForwarding(t *testing.T) {
	hosted := fmt.Sprintf("127.0.0.1:%d", freePort(t))
	w := newWorld(t, "--hosted-listen", hosted, "--meeting-sfu", "")
	ts := w.ts
	if w.meeting.SFU != "" {
		t.Fatalf("meeting SFU %q, want the hosted SFU", w.meeting.SFU)
	}
	id := strconv.FormatInt(w.meeting.ID, 10)
	ts.mustCall("GET", "JoinMeeting", query("Token", w.carol, "Code", w.code(), "isJoin", "2"), "")

	alice := joinRoom(t, ts, hosted, w.alice, id, true)
	bob := joinRoom(t, ts, hosted, w.bob, id, true)
	w.roleChange(hosted, "AllowMember", bob.memberID)
	alice.waitMediaFrom(t, bob)
	bob.waitMediaFrom(t, alice)
	if len(alice.framesOf("candidate")) != 0 {
		t.Fatal("candidates trickled in hosted mode")
	}
	var bobMids []string
	for _, f := range alice.framesOf("cf-offer-senders") {
		var p OfferSenders
		json.Unmarshal([]byte(f.payload()), &p)
		bobMids = p.Senders[bob.memberID]
	}
	if len(bobMids) != 2 {
		t.Fatalf("bob's mids in the last cf-offer-senders: %v", bobMids)
	}

	bob.leave()
	removal := alice.waitFrame("cf-remove-tracks", nil)
	var removed []string
	if err := json.Unmarshal([]byte(removal.payload()), &removed); err != nil || fmt.Sprint(removed) != fmt.Sprint(bobMids) {
		t.Fatalf("cf-remove-tracks %q, want %v", removal.payload(), bobMids)
	}
	waitUntil(t, "the answer to the client's cf-offer", func() bool {
		alice.mu.Lock()
		defer alice.mu.Unlock()
		return alice.cfAnswers > 0
	})

	// Negotiation goes on after the removal.
	carol := joinRoom(t, ts, hosted, w.carol, id, true)
	w.roleChange(hosted, "AllowMember", carol.memberID)
	alice.waitMediaFrom(t, carol)
	carol.waitMediaFrom(t, alice)
}

// An audience member (the meeting's default) publishes from the start but
// reaches nobody until the host lets them speak; a demotion silences them
// again and a new promotion brings them back on the same m-lines.
func TestAudienceForwardedOnlyWhileAllowed(t *testing.T) {
	for _, hosted := range []bool{false, true} {
		t.Run(fmt.Sprintf("hosted=%v", hosted), func(t *testing.T) {
			var w *world
			var addr string
			if hosted {
				addr = fmt.Sprintf("127.0.0.1:%d", freePort(t))
				w = newWorld(t, "--hosted-listen", addr, "--meeting-sfu", "")
			} else {
				w = newWorld(t)
				addr = w.ts.addr
			}
			id := strconv.FormatInt(w.meeting.ID, 10)
			alice := joinRoom(t, w.ts, addr, w.alice, id, hosted)
			bob := joinRoom(t, w.ts, addr, w.bob, id, hosted)
			bob.waitMediaFrom(t, alice) // the host is heard at once

			// growsBy: what alice gets from bob over a second.
			growsBy := func() received {
				before := alice.from(bob.memberID)
				time.Sleep(time.Second)
				after := alice.from(bob.memberID)
				return received{after.videoPackets - before.videoPackets, after.videoFrames - before.videoFrames,
					after.audioPackets - before.audioPackets}
			}
			if got := growsBy(); got != (received{}) {
				t.Fatalf("an audience member was forwarded: %+v", got)
			}
			w.roleChange(addr, "AllowMember", bob.memberID)
			alice.waitMediaFrom(t, bob)
			w.roleChange(addr, "DisallowMember", bob.memberID)
			time.Sleep(300 * time.Millisecond) // packets already under way
			if got := growsBy(); got != (received{}) {
				t.Fatalf("forwarded after the demotion: %+v", got)
			}
			w.roleChange(addr, "AssignCoHost", bob.memberID)
			before := alice.from(bob.memberID)
			waitUntil(t, "media after the second promotion", func() bool {
				now := alice.from(bob.memberID)
				return now.videoFrames > before.videoFrames+10 && now.audioPackets > before.audioPackets+20
			})
		})
	}
}

func countLines(sdp, line string) int {
	n := 0
	for _, l := range splitLines(sdp) {
		if l == line {
			n++
		}
	}
	return n
}

func splitLines(s string) []string {
	var lines []string
	start := 0
	for i := 0; i < len(s); i++ {
		if s[i] == '\n' {
			end := i
			if end > start && s[end-1] == '\r' {
				end--
			}
			lines = append(lines, s[start:end])
			start = i + 1
		}
	}
	return append(lines, s[start:])
}
