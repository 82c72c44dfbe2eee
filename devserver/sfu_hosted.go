package main

import (
	"errors"
	"time"

	"github.com/pion/webrtc/v3"
)

// gatherLimit bounds the wait for ICE gathering; on loopback it takes
// milliseconds.
const gatherLimit = 10 * time.Second

// hostedPeer negotiates in hosted mode ("cf-" kinds). No candidates are
// trickled: every description the server sends carries its candidates, so
// it is sent only after gathering completed. One exchange runs at a time:
// either a server offer ("cf-offer-senders") waiting for "cf-answer", or a
// "cf-remove-tracks" waiting for the client's "cf-offer".
type hostedPeer struct {
	sfuPeer
	answered bool // "cf-first-answer" sent
	busy     bool // an exchange is under way
	again    bool // tracks were added meanwhile
	removals []string
}

func newHostedPeer(s *Server, m *Member) *hostedPeer {
	return &hostedPeer{sfuPeer: newSFUPeer(s, m)}
}

func (p *hostedPeer) handle(kind, payload string) (bool, error) {
	switch kind {
	case "cf-first-offer-tracks":
		return true, p.firstOffer(payload)
	case "cf-answer":
		return true, p.answer(payload)
	case "cf-offer":
		return true, p.clientOffer(payload)
	case "cf-connected":
		return true, nil
	}
	return false, nil
}

// localWithCandidates sets a local description and returns it once
// gathering is complete, candidates included.
func localWithCandidates(pc *webrtc.PeerConnection, desc webrtc.SessionDescription) (SessionDescription, error) {
	gathered := webrtc.GatheringCompletePromise(pc)
	if err := pc.SetLocalDescription(desc); err != nil {
		return SessionDescription{}, err
	}
	select {
	case <-gathered:
	case <-time.After(gatherLimit):
		return SessionDescription{}, errors.New("ICE gathering did not complete")
	}
	local := pc.LocalDescription()
	return SessionDescription{SDP: local.SDP, Type: local.Type.String()}, nil
}

func (p *hostedPeer) firstOffer(payload string) error {
	var first FirstOfferTracks
	if err := decodePayload(payload, &first); err != nil {
		return err
	}
	pc, err := p.open("cf-first-offer-tracks")
	if err != nil {
		return err
	}
	offer := webrtc.SessionDescription{Type: webrtc.SDPTypeOffer, SDP: first.SessionDescription.SDP}
	if err := pc.SetRemoteDescription(offer); err != nil {
		return err
	}
	answer, err := pc.CreateAnswer(nil)
	if err != nil {
		return err
	}
	local, err := localWithCandidates(pc, answer)
	if err != nil {
		return err
	}
	p.m.conn.send("cf-first-answer", local)
	p.mu.Lock()
	p.answered = true
	p.mu.Unlock()
	p.addForwards(p.m.room.markReady(p.m))
	return nil
}

// nextLocked starts the next pending exchange when none runs. Removals go
// first, so a client never gets an offer naming tracks that are gone.
func (p *hostedPeer) nextLocked() error {
	if !p.answered || p.busy || p.closed {
		return nil
	}
	if len(p.removals) > 0 {
		mids := p.removals
		p.removals = nil
		p.busy = true
		return p.m.conn.send("cf-remove-tracks", mids)
	}
	if !p.again {
		return nil
	}
	p.again = false
	offer, err := p.pc.CreateOffer(nil)
	if err != nil {
		return err
	}
	local, err := localWithCandidates(p.pc, offer)
	if err != nil {
		return err
	}
	p.offeredLocked()
	senders := map[string][]string{}
	for memberID, list := range p.forwards {
		for _, fw := range list {
			senders[memberID] = append(senders[memberID], fw.trans.Mid())
		}
	}
	p.busy = true
	return p.m.conn.send("cf-offer-senders", OfferSenders{Senders: senders, Offer: local})
}

func (p *hostedPeer) answer(payload string) error {
	var answer SessionDescription
	if err := decodePayload(payload, &answer); err != nil {
		return err
	}
	p.mu.Lock()
	defer p.mu.Unlock()
	if p.pc == nil || p.pc.SignalingState() != webrtc.SignalingStateHaveLocalOffer {
		return errors.New("a cf-answer without an offer")
	}
	if err := p.pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeAnswer, SDP: answer.SDP}); err != nil {
		return err
	}
	p.busy = false
	p.answeredLocked()
	return p.nextLocked()
}

// clientOffer answers the offer a client makes after "cf-remove-tracks".
func (p *hostedPeer) clientOffer(payload string) error {
	var offer SessionDescription
	if err := decodePayload(payload, &offer); err != nil {
		return err
	}
	p.mu.Lock()
	defer p.mu.Unlock()
	if p.pc == nil {
		return errors.New("a cf-offer before the first offer")
	}
	if err := p.pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeOffer, SDP: offer.SDP}); err != nil {
		return err
	}
	answer, err := p.pc.CreateAnswer(nil)
	if err != nil {
		return err
	}
	local, err := localWithCandidates(p.pc, answer)
	if err != nil {
		return err
	}
	p.busy = false
	if err := p.m.conn.send("cf-answer", local); err != nil {
		return err
	}
	return p.nextLocked()
}

func (p *hostedPeer) addForwards(tracks []*publishedTrack) {
	p.mu.Lock()
	defer p.mu.Unlock()
	if p.forwardLocked(tracks) > 0 {
		p.again = true
		if err := p.nextLocked(); err != nil {
			p.logf("offer to %s: %v", p.m.record.MemberID, err)
		}
	}
}

// dropPublisher stops the departed member's senders and tells the client
// which mids to stop.
func (p *hostedPeer) dropPublisher(memberID string) {
	p.mu.Lock()
	defer p.mu.Unlock()
	list, ok := p.forwards[memberID]
	if !ok || p.closed {
		return
	}
	delete(p.forwards, memberID)
	for _, fw := range list {
		if mid := fw.trans.Mid(); mid != "" {
			p.removals = append(p.removals, mid)
		}
		if err := p.pc.RemoveTrack(fw.sender); err != nil {
			p.s.log.Printf("room %s: removing a track: %v", p.m.room.key, err)
		}
	}
	if err := p.nextLocked(); err != nil {
		p.s.log.Printf("room %s: cf-remove-tracks: %v", p.m.room.key, err)
	}
}
