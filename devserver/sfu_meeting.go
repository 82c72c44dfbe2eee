package main

import (
	"errors"
	"strings"

	"github.com/pion/webrtc/v3"
)

// meetingPeer negotiates in meeting SFU mode: the client's "first-offer" is
// answered with "first-answer", candidates trickle both ways, and the
// server renegotiates with "offer"/"answer" whenever it adds tracks.
type meetingPeer struct {
	sfuPeer
	answered   bool                      // "first-answer" sent: the server may offer now
	offerOut   bool                      // an "offer" waits for its "answer"
	again      bool                      // tracks were added meanwhile: offer once more
	candidates []webrtc.ICECandidateInit // arrived before the first offer
	queuedSize int                       // bytes of candidate text in candidates
}

// A client may trickle candidates before its first offer; they wait in
// memory until then. A real client has a handful: more than this is a
// client filling the server's memory, and its socket is closed.
const (
	maxEarlyCandidates     = 100
	maxEarlyCandidateBytes = 64 << 10
	tooManyCandidatesText  = "too many candidates before the first offer"
)

func newMeetingPeer(s *Server, m *Member) *meetingPeer {
	return &meetingPeer{sfuPeer: newSFUPeer(s, m)}
}

func (p *meetingPeer) handle(kind, payload string) (bool, error) {
	switch kind {
	case "first-offer":
		return true, p.firstOffer(payload)
	case "answer":
		return true, p.answer(payload)
	case "candidate":
		return true, p.candidate(payload)
	}
	return false, nil
}

func (p *meetingPeer) firstOffer(payload string) error {
	var offer SessionDescription
	if err := decodePayload(payload, &offer); err != nil {
		return err
	}
	pc, err := p.open("first-offer")
	if err != nil {
		return err
	}

	// pion leaves a candidate's mid empty; every m-line is bundled on the
	// first one, so name that (index 0), as a browser would. The mid is read
	// from the offer here, not from the connection in the handler: pion runs
	// the handler on its ICE agent's loop, and CreateOffer holds the
	// connection's lock while it waits for that loop, so asking the
	// connection from the handler could stall this member's negotiation for
	// good (no candidate, no further offer, ICE never connects).
	bundleMid := firstMid(offer.SDP)
	pc.OnICECandidate(func(c *webrtc.ICECandidate) {
		if c == nil {
			return // end of gathering: nothing is sent for it
		}
		payload := CandidatePayload{Candidate: c.ToJSON().Candidate, SDPMid: bundleMid, SDPMLineIndex: 0}
		p.m.conn.send("candidate", payload)
	})
	if err := pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeOffer, SDP: offer.SDP}); err != nil {
		return err
	}
	answer, err := pc.CreateAnswer(nil)
	if err != nil {
		return err
	}
	if err := pc.SetLocalDescription(answer); err != nil {
		return err
	}
	p.m.conn.send("first-answer", SessionDescription{SDP: answer.SDP, Type: answer.Type.String()})

	p.mu.Lock()
	queued := p.candidates
	p.candidates, p.queuedSize = nil, 0
	p.answered = true
	p.mu.Unlock()
	for _, c := range queued {
		if err := pc.AddICECandidate(c); err != nil {
			p.s.log.Printf("room %s: queued candidate: %v", p.m.room.key, err)
		}
	}
	p.addForwards(p.m.room.markReady(p.m))
	return nil
}

func (p *meetingPeer) candidate(payload string) error {
	var c CandidatePayload
	if err := decodePayload(payload, &c); err != nil {
		return err
	}
	if c.Candidate == "" {
		return nil
	}
	index := uint16(c.SDPMLineIndex)
	init := webrtc.ICECandidateInit{Candidate: c.Candidate, SDPMid: &c.SDPMid, SDPMLineIndex: &index}
	p.mu.Lock()
	pc := p.pc
	if p.closed {
		p.mu.Unlock()
		return nil
	}
	if pc == nil || !p.answered {
		if len(p.candidates) >= maxEarlyCandidates || p.queuedSize+len(c.Candidate) > maxEarlyCandidateBytes {
			p.candidates, p.queuedSize = nil, 0
			p.mu.Unlock()
			return &closingError{reason: tooManyCandidatesText}
		}
		p.candidates = append(p.candidates, init)
		p.queuedSize += len(c.Candidate)
		p.mu.Unlock()
		return nil
	}
	p.mu.Unlock()
	return pc.AddICECandidate(init)
}

func (p *meetingPeer) answer(payload string) error {
	var answer SessionDescription
	if err := decodePayload(payload, &answer); err != nil {
		return err
	}
	p.mu.Lock()
	defer p.mu.Unlock()
	if !p.offerOut {
		return errors.New("an answer without an offer")
	}
	p.offerOut = false
	if err := p.pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeAnswer, SDP: answer.SDP}); err != nil {
		return err
	}
	p.answeredLocked()
	if p.again {
		return p.offerLocked()
	}
	return nil
}

// close also forgets the candidates still waiting for a first offer.
func (p *meetingPeer) close() {
	p.sfuPeer.close()
	p.mu.Lock()
	p.candidates, p.queuedSize = nil, 0
	p.mu.Unlock()
}

// offerLocked sends a new "offer" unless one is out already. Caller holds mu.
func (p *meetingPeer) offerLocked() error {
	if !p.answered || p.closed {
		return nil
	}
	if p.offerOut {
		p.again = true
		return nil
	}
	p.again = false
	offer, err := p.pc.CreateOffer(nil)
	if err != nil {
		return err
	}
	if err := p.pc.SetLocalDescription(offer); err != nil {
		return err
	}
	p.offeredLocked()
	p.offerOut = true
	return p.m.conn.send("offer", SessionDescription{SDP: offer.SDP, Type: offer.Type.String()})
}

func (p *meetingPeer) addForwards(tracks []*publishedTrack) {
	p.mu.Lock()
	defer p.mu.Unlock()
	if p.forwardLocked(tracks) > 0 {
		if err := p.offerLocked(); err != nil {
			p.logf("offer to %s: %v", p.m.record.MemberID, err)
		}
	}
}

// dropPublisher forgets a departed member's tracks without renegotiating:
// nothing is written to them any more, and the client drops the window
// through the member list. Turning the m-lines inactive would stall the
// client's other incoming media.
func (p *meetingPeer) dropPublisher(memberID string) {
	p.mu.Lock()
	defer p.mu.Unlock()
	delete(p.forwards, memberID)
}

// firstMid returns the mid of the first media section of an SDP ("" when
// it names none).
func firstMid(sdp string) string {
	inMedia := false
	for _, line := range strings.Split(sdp, "\n") {
		line = strings.TrimSpace(line)
		if strings.HasPrefix(line, "m=") {
			if inMedia {
				return ""
			}
			inMedia = true
		} else if inMedia && strings.HasPrefix(line, "a=mid:") {
			return strings.TrimPrefix(line, "a=mid:")
		}
	}
	return ""
}
