package main

import (
	"encoding/json"
	"net/url"
	"strings"
	"sync"
	"testing"
	"time"

	"github.com/gorilla/websocket"
	"github.com/pion/rtcp"
	"github.com/pion/webrtc/v3"
	"github.com/pion/webrtc/v3/pkg/media"
)

// frame is one received signalling frame, every key kept raw.
type frame map[string]json.RawMessage

func (f frame) kind() string {
	var k string
	json.Unmarshal(f["Kind"], &k)
	return k
}

func (f frame) payload() string {
	var p string
	json.Unmarshal(f["Payload"], &p)
	return p
}

// sigClient is a signalling client: it records every frame it receives.
type sigClient struct {
	t        *testing.T
	memberID string
	ws       *websocket.Conn
	wmu      sync.Mutex
	mu       sync.Mutex
	frames   []frame
	handler  func(frame) // runs on the read goroutine, in order
	started  bool
	closed   chan struct{} // closed when the read goroutine has ended
}

// dialSignal opens "/parlavo/ws/sfu" at addr for a meeting (meetingID) or a
// personal room (personalCode).
func dialSignal(t *testing.T, ts *testServer, addr, token, meetingID, personalCode string) (*sigClient, error) {
	c := &sigClient{t: t, memberID: newUUID(), closed: make(chan struct{})}
	q := url.Values{"Token": {token}, "MeetingID": {meetingID}, "UserMeetingCode": {personalCode}, "UUID": {c.memberID}}
	dialer := websocket.Dialer{TLSClientConfig: trustingTLS(t, ts.data), HandshakeTimeout: 10 * time.Second}
	ws, resp, err := dialer.Dial("wss://"+addr+"/parlavo/ws/sfu?"+q.Encode(), nil)
	if err != nil {
		if resp != nil {
			return nil, &apiError{Status: resp.StatusCode, Text: err.Error()}
		}
		return nil, err
	}
	c.ws = ws
	t.Cleanup(c.close)
	return c, nil
}

func (c *sigClient) start(handler func(frame)) {
	c.handler = handler
	c.started = true
	go func() {
		defer close(c.closed)
		for {
			_, data, err := c.ws.ReadMessage()
			if err != nil {
				return
			}
			var f frame
			if json.Unmarshal(data, &f) != nil {
				c.t.Errorf("frame is not JSON: %q", data)
				continue
			}
			c.mu.Lock()
			c.frames = append(c.frames, f)
			c.mu.Unlock()
			if c.handler != nil {
				c.handler(f)
			}
		}
	}()
}

func (c *sigClient) send(kind string, payload any) {
	env := map[string]string{"Kind": kind}
	if payload != nil {
		inner, _ := json.Marshal(payload)
		env["Payload"] = string(inner)
	}
	data, _ := json.Marshal(env)
	c.wmu.Lock()
	defer c.wmu.Unlock()
	c.ws.WriteMessage(websocket.TextMessage, data)
}

func (c *sigClient) close() {
	c.ws.Close()
}

// closeAndDrain closes the socket and waits until the frame being handled,
// if any, is done, so nothing handles frames on a closed peer connection.
func (c *sigClient) closeAndDrain() {
	c.ws.Close()
	if c.started {
		<-c.closed
	}
}

// framesOf returns the received frames of one kind.
func (c *sigClient) framesOf(kind string) []frame {
	c.mu.Lock()
	defer c.mu.Unlock()
	var list []frame
	for _, f := range c.frames {
		if f.kind() == kind {
			list = append(list, f)
		}
	}
	return list
}

// waitFrame waits until a frame of kind satisfies match, and returns it.
func (c *sigClient) waitFrame(kind string, match func(frame) bool) frame {
	c.t.Helper()
	deadline := time.Now().Add(20 * time.Second)
	for time.Now().Before(deadline) {
		for _, f := range c.framesOf(kind) {
			if match == nil || match(f) {
				return f
			}
		}
		time.Sleep(10 * time.Millisecond)
	}
	c.t.Fatalf("member %s: no matching %q frame", c.memberID, kind)
	return nil
}

// waitUntil polls cond for up to 20 seconds.
func waitUntil(t *testing.T, what string, cond func() bool) {
	t.Helper()
	deadline := time.Now().Add(20 * time.Second)
	for !cond() {
		if time.Now().After(deadline) {
			t.Fatalf("timed out waiting for %s", what)
		}
		time.Sleep(20 * time.Millisecond)
	}
}

// received counts what arrived from one publisher.
type received struct {
	videoPackets, videoFrames, audioPackets int
}

// rtcClient is a pion participant publishing a VP8 video and an Opus audio
// track, negotiating in meeting SFU mode or hosted mode as the client does.
type rtcClient struct {
	*sigClient
	hosted bool
	pc     *webrtc.PeerConnection

	mu          sync.Mutex
	answered    bool
	pending     []webrtc.ICECandidateInit
	midToMember map[string]string
	counts      map[string]*received // by publisher MemberID
	keyRequests int
	cfAnswers   int
	stop        chan struct{}
}

func joinRoom(t *testing.T, ts *testServer, addr, token, meetingID string, hosted bool) *rtcClient {
	t.Helper()
	sig, err := dialSignal(t, ts, addr, token, meetingID, "")
	if err != nil {
		t.Fatal(err)
	}
	pc := newTestPeerConnection(t)
	c := &rtcClient{sigClient: sig, hosted: hosted, pc: pc, midToMember: map[string]string{},
		counts: map[string]*received{}, stop: make(chan struct{})}
	t.Cleanup(c.leave)

	video, _ := webrtc.NewTrackLocalStaticSample(webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeVP8}, "camera", "local")
	audio, _ := webrtc.NewTrackLocalStaticSample(webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeOpus}, "microphone", "local")
	videoSender, err := pc.AddTrack(video)
	if err != nil {
		t.Fatal(err)
	}
	if _, err := pc.AddTrack(audio); err != nil {
		t.Fatal(err)
	}
	go c.countKeyFrameRequests(videoSender)
	go pump(c.stop, video, 1200, 33*time.Millisecond)
	go pump(c.stop, audio, 80, 20*time.Millisecond)

	pc.OnTrack(c.onTrack)
	if hosted {
		pc.OnICEConnectionStateChange(func(s webrtc.ICEConnectionState) {
			if s == webrtc.ICEConnectionStateConnected {
				c.send("cf-connected", nil)
			}
		})
	} else {
		pc.OnICECandidate(func(cand *webrtc.ICECandidate) {
			if cand != nil {
				init := cand.ToJSON()
				c.send("candidate", CandidatePayload{Candidate: init.Candidate, SDPMid: *init.SDPMid, SDPMLineIndex: int(*init.SDPMLineIndex)})
			}
		})
	}
	c.start(c.handle)

	offer, err := pc.CreateOffer(nil)
	if err != nil {
		t.Fatal(err)
	}
	if err := pc.SetLocalDescription(offer); err != nil {
		t.Fatal(err)
	}
	// Like the desktop client, send the description at once, without
	// waiting for gathering.
	local := SessionDescription{SDP: pc.LocalDescription().SDP, Type: "offer"}
	if hosted {
		var tracks []TrackEntry
		for _, tr := range pc.GetTransceivers() {
			tracks = append(tracks, TrackEntry{Location: "local", Mid: tr.Mid(), TrackName: tr.Sender().Track().ID()})
		}
		c.send("cf-first-offer-tracks", FirstOfferTracks{SessionDescription: local, Tracks: tracks})
	} else {
		c.send("first-offer", local)
	}
	// The server adds a member only after the socket is open; the member
	// list it then sends says the member is in, so a role change right
	// after joining cannot miss it.
	c.waitFrame("member-list", func(f frame) bool { return strings.Contains(string(f["MemberList"]), c.memberID) })
	return c
}

// newTestPeerConnection is a peer connection with the server's own media
// settings, as a test's client side.
func newTestPeerConnection(t *testing.T) *webrtc.PeerConnection {
	t.Helper()
	api, err := newWebRTCAPI(dtlsFaultNone)
	if err != nil {
		t.Fatal(err)
	}
	pc, err := api.NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		t.Fatal(err)
	}
	return pc
}

// pump writes fake media samples until stop.
func pump(stop chan struct{}, track *webrtc.TrackLocalStaticSample, size int, every time.Duration) {
	ticker := time.NewTicker(every)
	defer ticker.Stop()
	data := make([]byte, size)
	for {
		select {
		case <-stop:
			return
		case <-ticker.C:
			track.WriteSample(media.Sample{Data: data, Duration: every})
		}
	}
}

func (c *rtcClient) countKeyFrameRequests(sender *webrtc.RTPSender) {
	for {
		packets, _, err := sender.ReadRTCP()
		if err != nil {
			return
		}
		for _, p := range packets {
			if _, ok := p.(*rtcp.PictureLossIndication); ok {
				c.mu.Lock()
				c.keyRequests++
				c.mu.Unlock()
			}
		}
	}
}

func (c *rtcClient) onTrack(track *webrtc.TrackRemote, receiver *webrtc.RTPReceiver) {
	publisher := track.StreamID()
	if c.hosted {
		mid := ""
		for _, tr := range c.pc.GetTransceivers() {
			if tr.Receiver() == receiver {
				mid = tr.Mid()
			}
		}
		c.mu.Lock()
		publisher = c.midToMember[mid]
		c.mu.Unlock()
		if publisher == "" {
			c.t.Errorf("track on mid %q that no cf-offer-senders named", mid)
			return
		}
	}
	go func() {
		for {
			packet, _, err := track.ReadRTP()
			if err != nil {
				return
			}
			c.mu.Lock()
			r := c.counts[publisher]
			if r == nil {
				r = &received{}
				c.counts[publisher] = r
			}
			if track.Kind() == webrtc.RTPCodecTypeVideo {
				r.videoPackets++
				if packet.Marker {
					r.videoFrames++
				}
			} else {
				r.audioPackets++
			}
			c.mu.Unlock()
		}
	}()
}

func (c *rtcClient) handle(f frame) {
	var err error
	switch f.kind() {
	case "first-answer", "cf-first-answer", "cf-answer":
		err = c.setRemote(f.payload(), webrtc.SDPTypeAnswer)
		c.mu.Lock()
		if f.kind() == "cf-answer" {
			c.cfAnswers++
		}
		if f.kind() == "first-answer" {
			c.answered = true
			for _, cand := range c.pending {
				c.pc.AddICECandidate(cand)
			}
		}
		c.mu.Unlock()
	case "candidate":
		var p CandidatePayload
		json.Unmarshal([]byte(f.payload()), &p)
		index := uint16(p.SDPMLineIndex)
		cand := webrtc.ICECandidateInit{Candidate: p.Candidate, SDPMid: &p.SDPMid, SDPMLineIndex: &index}
		c.mu.Lock()
		if !c.answered {
			c.pending = append(c.pending, cand)
			c.mu.Unlock()
			return
		}
		c.mu.Unlock()
		err = c.pc.AddICECandidate(cand)
	case "offer":
		err = c.answerOffer(f.payload(), "answer")
	case "cf-offer-senders":
		var p OfferSenders
		json.Unmarshal([]byte(f.payload()), &p)
		c.mu.Lock()
		for member, mids := range p.Senders {
			for _, mid := range mids {
				c.midToMember[mid] = member
			}
		}
		c.mu.Unlock()
		inner, _ := json.Marshal(p.Offer)
		err = c.answerOffer(string(inner), "cf-answer")
	case "cf-remove-tracks":
		var mids []string
		json.Unmarshal([]byte(f.payload()), &mids)
		for _, tr := range c.pc.GetTransceivers() {
			for _, mid := range mids {
				if tr.Mid() == mid {
					tr.Stop()
				}
			}
		}
		offer, e := c.pc.CreateOffer(nil)
		if err = e; err == nil {
			if err = c.pc.SetLocalDescription(offer); err == nil {
				c.send("cf-offer", SessionDescription{SDP: offer.SDP, Type: "offer"})
			}
		}
	}
	if err != nil {
		c.t.Errorf("member %s handling %q: %v", c.memberID, f.kind(), err)
	}
}

func (c *rtcClient) setRemote(payload string, kind webrtc.SDPType) error {
	var d SessionDescription
	if err := json.Unmarshal([]byte(payload), &d); err != nil {
		return err
	}
	return c.pc.SetRemoteDescription(webrtc.SessionDescription{Type: kind, SDP: d.SDP})
}

func (c *rtcClient) answerOffer(payload, replyKind string) error {
	if err := c.setRemote(payload, webrtc.SDPTypeOffer); err != nil {
		return err
	}
	answer, err := c.pc.CreateAnswer(nil)
	if err != nil {
		return err
	}
	if err := c.pc.SetLocalDescription(answer); err != nil {
		return err
	}
	c.send(replyKind, SessionDescription{SDP: answer.SDP, Type: "answer"})
	return nil
}

// from returns what arrived so far from one publisher.
func (c *rtcClient) from(memberID string) received {
	c.mu.Lock()
	defer c.mu.Unlock()
	if r := c.counts[memberID]; r != nil {
		return *r
	}
	return received{}
}

// waitMediaFrom waits for video frames and audio packets from a publisher.
func (c *rtcClient) waitMediaFrom(t *testing.T, publisher *rtcClient) received {
	t.Helper()
	waitUntil(t, "media from "+publisher.memberID, func() bool {
		r := c.from(publisher.memberID)
		return r.videoFrames >= 20 && r.audioPackets >= 30
	})
	return c.from(publisher.memberID)
}

func (c *rtcClient) leave() {
	select {
	case <-c.stop:
		return
	default:
	}
	close(c.stop)
	c.sigClient.closeAndDrain()
	c.pc.Close()
}
