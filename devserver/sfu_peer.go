package main

import (
	"fmt"
	"sync"

	"github.com/pion/webrtc/v3"
)

// sfuPeer is what both SFU modes keep of one member: its one peer
// connection, made on its first offer, and the tracks forwarded to it.
type sfuPeer struct {
	s *Server
	m *Member

	mu       sync.Mutex
	pc       *webrtc.PeerConnection
	closed   bool
	forwards forwardSet
	senders  map[*webrtc.RTPSender]senderState // of the forwarded tracks
}

func newSFUPeer(s *Server, m *Member) sfuPeer {
	return sfuPeer{s: s, m: m, forwards: forwardSet{}}
}

// open makes the member's peer connection and publishes every track it
// receives to the room. firstKind names the first offer's kind, for the
// error when a second one comes.
func (p *sfuPeer) open(firstKind string) (*webrtc.PeerConnection, error) {
	p.mu.Lock()
	defer p.mu.Unlock()
	if p.pc != nil || p.closed {
		return nil, fmt.Errorf("a second %s", firstKind)
	}
	pc, err := p.s.webrtc.NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		return nil, err
	}
	p.pc = pc
	p.askKeyFramesWhenConnected(pc)
	pc.OnTrack(func(remote *webrtc.TrackRemote, _ *webrtc.RTPReceiver) {
		if !p.m.room.claimTrack(p.m) {
			p.logf("member %s: track beyond the %d a member may publish, not forwarded", p.m.record.MemberID, tracksPerMember)
			return
		}
		t, err := startPublishing(p.m, pc, remote)
		if err != nil {
			p.logf("track of %s: %v", p.m.record.MemberID, err)
			return
		}
		p.m.room.publish(t)
	})
	return pc, nil
}

// forwardLocked adds the tracks the member does not receive yet, each on a
// new send-only m-line, and returns how many it added. Nothing is added
// before the first offer or after close.
func (p *sfuPeer) forwardLocked(tracks []*publishedTrack) int {
	if p.pc == nil || p.closed {
		return 0
	}
	added, err := p.forwards.addSendOnly(p.pc, tracks)
	if err != nil {
		p.logf("forwarding to %s: %v", p.m.record.MemberID, err)
	}
	return added
}

func (p *sfuPeer) close() {
	p.mu.Lock()
	p.closed = true
	pc := p.pc
	p.mu.Unlock()
	if pc != nil {
		pc.Close()
	}
}

// logf logs a line about this member's room.
func (p *sfuPeer) logf(format string, args ...any) {
	p.s.log.Printf("room %s: "+format, append([]any{p.m.room.key}, args...)...)
}
