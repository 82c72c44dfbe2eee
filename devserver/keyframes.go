package main

import (
	"sync"
	"time"

	"github.com/pion/webrtc/v3"
)

// A joining subscriber can use a key frame only once its DTLS is up and it
// has answered the offer that gives it the track: one sent earlier reaches
// it encrypted with keys it does not have yet, or on an m-line it does not
// know yet, and is lost. Worse, the publisher has answered it: browsers
// ignore further requests for 300 ms after one they answered, so the
// subscriber's picture then waits that long. So a track's key frame is asked
// for once both are true (when the connection comes up, for the tracks
// already answered; when an answer comes, for the tracks it answered, if
// the connection is up), and again when the subscriber's receiver reports
// in, never while it is still connecting.
//
// Every such request, and every PLI/FIR a subscriber sends, passes through
// the publisher's keyFrameGate: a room that many members join at once (or a
// client that repeats its requests until it sees a picture) must not make a
// sender encode key frame after key frame. At most one request per
// minKeyFrameGap reaches a publisher; a request inside the gap is not lost
// but held for the gap's end, so the last joiner still gets its key frame.
const minKeyFrameGap = 100 * time.Millisecond

// keyFrameGate paces one publisher's key frame requests. The zero value is
// ready for use.
type keyFrameGate struct {
	mu      sync.Mutex
	last    time.Time // when the last request went out (zero: never)
	pending bool      // a request is held for the end of the gap
}

// decide says what to do with a request made at now: send it at once, or
// hold it for wait (held is false when one is held already, which then
// stands for this request too). It records the decision.
func (g *keyFrameGate) decide(now time.Time) (sendNow bool, wait time.Duration, held bool) {
	g.mu.Lock()
	defer g.mu.Unlock()
	if g.pending {
		return false, 0, false
	}
	if g.last.IsZero() || now.Sub(g.last) >= minKeyFrameGap {
		g.last = now
		return true, 0, false
	}
	g.pending = true
	return false, g.last.Add(minKeyFrameGap).Sub(now), true
}

// release marks the held request as sent at now.
func (g *keyFrameGate) release(now time.Time) {
	g.mu.Lock()
	defer g.mu.Unlock()
	g.pending = false
	g.last = now
}

// askKeyFrame requests a key frame from the track's publisher through its
// gate.
func (t *publishedTrack) askKeyFrame() {
	if t.remote.Kind() != webrtc.RTPCodecTypeVideo {
		return
	}
	sendNow, wait, held := t.gate.decide(time.Now())
	switch {
	case sendNow:
		t.requestKeyFrame()
	case held:
		time.AfterFunc(wait, func() {
			t.gate.release(time.Now())
			t.requestKeyFrame()
		})
	}
}

// askKeyFramesWhenConnected asks the publishers of everything forwarded to
// this member for key frames once its connection (ICE and DTLS) is up.
// pion runs the handler on a goroutine of its own, so taking mu is safe.
func (p *sfuPeer) askKeyFramesWhenConnected(pc *webrtc.PeerConnection) {
	pc.OnConnectionStateChange(func(state webrtc.PeerConnectionState) {
		if state != webrtc.PeerConnectionStateConnected {
			return
		}
		p.mu.Lock()
		defer p.mu.Unlock()
		for _, t := range p.tracksIn(senderAnswered) {
			t.askKeyFrame()
		}
	})
}

// senderState is how far the m-line of a track forwarded to a member has
// come in the member's negotiation.
type senderState int

const (
	senderAdded    senderState = iota // in no offer yet
	senderOffered                     // in the offer that waits for its answer
	senderAnswered                    // answered: the member receives it
)

// offeredLocked records that the offer just made holds every track
// forwarded so far. Caller holds mu.
func (p *sfuPeer) offeredLocked() {
	states := make(map[*webrtc.RTPSender]senderState)
	for _, list := range p.forwards {
		for _, fw := range list {
			state := p.senders[fw.sender]
			if state == senderAdded {
				state = senderOffered
			}
			states[fw.sender] = state
		}
	}
	p.senders = states
}

// answeredLocked records that the member answered the offer, and asks
// for key frames of the tracks that answer gave it, unless its connection
// is still coming up (askKeyFramesWhenConnected asks then). Caller holds mu.
func (p *sfuPeer) answeredLocked() {
	fresh := p.tracksIn(senderOffered)
	for sender, state := range p.senders {
		if state == senderOffered {
			p.senders[sender] = senderAnswered
		}
	}
	if p.pc != nil && p.pc.ConnectionState() == webrtc.PeerConnectionStateConnected {
		for _, t := range fresh {
			t.askKeyFrame()
		}
	}
}

// tracksIn returns the forwarded tracks whose m-line is in the given
// state. Caller holds mu.
func (p *sfuPeer) tracksIn(state senderState) []*publishedTrack {
	var tracks []*publishedTrack
	for _, list := range p.forwards {
		for _, fw := range list {
			if s, ok := p.senders[fw.sender]; ok && s == state {
				tracks = append(tracks, fw.track)
			}
		}
	}
	return tracks
}
