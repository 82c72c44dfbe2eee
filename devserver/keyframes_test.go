package main

import (
	"testing"
	"time"

	"github.com/pion/webrtc/v3"
)

// The gate lets one request per gap through and holds exactly one for the
// gap's end, whatever else is asked meanwhile.
func TestKeyFrameGate(t *testing.T) {
	start := time.Unix(1000, 0)
	at := func(ms int) time.Time { return start.Add(time.Duration(ms) * time.Millisecond) }
	type step struct {
		ms      int  // time of the request, or of the release when release is set
		release bool // the held request goes out now
		sendNow bool
		held    bool
		waitMs  int
	}
	cases := []struct {
		name  string
		steps []step
	}{
		{"the first request goes out at once", []step{{ms: 0, sendNow: true}}},
		{"one inside the gap is held for its end", []step{{ms: 0, sendNow: true}, {ms: 30, held: true, waitMs: 70}}},
		{"further ones stand behind the held one", []step{
			{ms: 0, sendNow: true}, {ms: 10, held: true, waitMs: 90}, {ms: 20}, {ms: 99}}},
		{"the gap counts from the held request's release", []step{
			{ms: 0, sendNow: true}, {ms: 10, held: true, waitMs: 90}, {ms: 100, release: true},
			{ms: 150, held: true, waitMs: 50}}},
		{"after a quiet gap a request goes out at once", []step{
			{ms: 0, sendNow: true}, {ms: 100, sendNow: true}, {ms: 250, sendNow: true}}},
	}
	for _, c := range cases {
		var g keyFrameGate
		for i, s := range c.steps {
			if s.release {
				g.release(at(s.ms))
				continue
			}
			sendNow, wait, held := g.decide(at(s.ms))
			if sendNow != s.sendNow || held != s.held || wait != time.Duration(s.waitMs)*time.Millisecond {
				t.Errorf("%s, step %d: send %v held %v wait %v", c.name, i, sendNow, held, wait)
			}
		}
	}
}

// A forwarded track counts as received once the answer to the offer that
// held it is in: a track added while an offer was out waits for the next.
func TestForwardedTracksAreAnsweredWithTheirOffer(t *testing.T) {
	pc := newTestPeerConnection(t)
	defer pc.Close()
	track := func(member string) *publishedTrack {
		local, err := webrtc.NewTrackLocalStaticRTP(webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeVP8}, "video-"+member, member)
		if err != nil {
			t.Fatal(err)
		}
		return &publishedTrack{owner: &Member{record: MemberRecord{MemberID: member}}, local: local}
	}
	p := &sfuPeer{pc: pc, forwards: forwardSet{}}
	first, second := track("a"), track("b")
	if _, err := p.forwards.addSendOnly(pc, []*publishedTrack{first}); err != nil {
		t.Fatal(err)
	}
	if got := p.tracksIn(senderAnswered); len(got) != 0 {
		t.Fatalf("answered before any offer: %d", len(got))
	}
	p.offeredLocked()
	if _, err := p.forwards.addSendOnly(pc, []*publishedTrack{second}); err != nil {
		t.Fatal(err)
	}
	p.answeredLocked()
	if got := p.tracksIn(senderAnswered); len(got) != 1 || got[0] != first {
		t.Fatalf("after the first answer: %v", got)
	}
	p.offeredLocked()
	p.answeredLocked()
	if got := p.tracksIn(senderAnswered); len(got) != 2 {
		t.Fatalf("after the second answer: %d answered", len(got))
	}
}
