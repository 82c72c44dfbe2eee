package main

import (
	"errors"
	"io"
	"net"
	"time"

	"github.com/pion/ice/v2"
	"github.com/pion/interceptor"
	"github.com/pion/rtcp"
	"github.com/pion/webrtc/v3"
)

// keyFrameInterval is how often publishers are asked for a key frame, so
// that members who joined late, or lost packets, get a picture soon.
const keyFrameInterval = 2 * time.Second

// newWebRTCAPI builds pion with ICE kept on 127.0.0.1: loopback candidates
// on, every other address filtered out, no mDNS. dtlsFault is a test's
// broken DTLS (dtlsfault.go), "" for none.
func newWebRTCAPI(dtlsFault string) (*webrtc.API, error) {
	media := &webrtc.MediaEngine{}
	if err := media.RegisterDefaultCodecs(); err != nil {
		return nil, err
	}
	interceptors := &interceptor.Registry{}
	if err := webrtc.RegisterDefaultInterceptors(media, interceptors); err != nil {
		return nil, err
	}
	settings := webrtc.SettingEngine{}
	settings.SetIncludeLoopbackCandidate(true)
	settings.SetIPFilter(func(ip net.IP) bool { return ip.Equal(net.IPv4(127, 0, 0, 1)) })
	settings.SetICEMulticastDNSMode(ice.MulticastDNSModeDisabled)
	settings.SetNetworkTypes([]webrtc.NetworkType{webrtc.NetworkTypeUDP4})
	if dtlsFault != dtlsFaultNone {
		faulty, err := newFaultyNet(dtlsFault)
		if err != nil {
			return nil, err
		}
		settings.SetNet(faulty)
	}
	return webrtc.NewAPI(webrtc.WithMediaEngine(media), webrtc.WithInterceptorRegistry(interceptors),
		webrtc.WithSettingEngine(settings)), nil
}

// publishedTrack is one member's incoming track and the local track that
// forwards it to everybody else, with the publisher's MemberID as stream id.
type publishedTrack struct {
	owner     *Member
	remote    *webrtc.TrackRemote
	local     *webrtc.TrackLocalStaticRTP
	publisher *webrtc.PeerConnection
	gate      keyFrameGate
}

// startPublishing wraps a remote track, forwards its packets until the
// publisher goes away, and asks video publishers for key frames.
func startPublishing(owner *Member, pc *webrtc.PeerConnection, remote *webrtc.TrackRemote) (*publishedTrack, error) {
	trackID := remote.Kind().String() + "-" + remote.ID()
	local, err := webrtc.NewTrackLocalStaticRTP(remote.Codec().RTPCodecCapability, trackID, owner.record.MemberID)
	if err != nil {
		return nil, err
	}
	t := &publishedTrack{owner: owner, remote: remote, local: local, publisher: pc}
	go t.forward()
	if remote.Kind() == webrtc.RTPCodecTypeVideo {
		go t.askForKeyFrames()
	}
	return t, nil
}

// forward copies the publisher's packets to its subscribers while the
// publisher may be heard. Packets held back are left out of the sequence
// numbers too, so a subscriber sees a pause, not a burst of lost packets
// that its jitter buffer would conceal.
func (t *publishedTrack) forward() {
	var withheld uint16
	for {
		packet, _, err := t.remote.ReadRTP()
		if err != nil {
			return
		}
		if !t.owner.allowed.Load() {
			withheld++
			continue
		}
		packet.SequenceNumber -= withheld
		// Header extension ids are per connection: the publisher's would
		// mean something else (a mid, say) to a subscriber. The subscriber's
		// own interceptors add what its connection negotiated.
		packet.Header.Extension = false
		packet.Header.ExtensionProfile = 0
		packet.Header.Extensions = nil
		if err := t.local.WriteRTP(packet); err != nil && !errors.Is(err, io.ErrClosedPipe) {
			return
		}
	}
}

func (t *publishedTrack) askForKeyFrames() {
	ticker := time.NewTicker(keyFrameInterval)
	defer ticker.Stop()
	for range ticker.C {
		if t.requestKeyFrame() != nil {
			return
		}
	}
}

// requestKeyFrame sends one PLI to the publisher; it fails once the
// publisher's connection is closed.
func (t *publishedTrack) requestKeyFrame() error {
	if t.remote.Kind() != webrtc.RTPCodecTypeVideo {
		return nil
	}
	if t.publisher.ConnectionState() == webrtc.PeerConnectionStateClosed {
		return io.ErrClosedPipe
	}
	return t.publisher.WriteRTCP([]rtcp.Packet{&rtcp.PictureLossIndication{MediaSSRC: uint32(t.remote.SSRC())}})
}

// relayFeedback reads a subscriber's RTCP for one forwarded track and
// passes key frame requests on to the publisher. The subscriber's first
// report on the track says that its receiver has started: that is when a
// key frame helps it, so one is asked for then as well.
func relayFeedback(sender *webrtc.RTPSender, t *publishedTrack) {
	started := false
	for {
		packets, _, err := sender.ReadRTCP()
		if err != nil {
			return
		}
		if !started {
			started = true
			t.askKeyFrame()
		}
		for _, p := range packets {
			switch p.(type) {
			case *rtcp.PictureLossIndication, *rtcp.FullIntraRequest:
				t.askKeyFrame()
			}
		}
	}
}

// forwardSet is the tracks one subscriber receives, by publisher.
type forwardSet map[string][]forwarded

type forwarded struct {
	track  *publishedTrack
	sender *webrtc.RTPSender
	trans  *webrtc.RTPTransceiver
}

func (f forwardSet) has(t *publishedTrack) bool {
	for _, fw := range f[t.owner.record.MemberID] {
		if fw.track == t {
			return true
		}
	}
	return false
}

// addSendOnly adds each new track as a new send-only m-line. Transceivers
// are never reused: the client's WebRTC stack cannot turn an existing
// m-line around.
func (f forwardSet) addSendOnly(pc *webrtc.PeerConnection, tracks []*publishedTrack) (added int, err error) {
	for _, t := range tracks {
		if f.has(t) {
			continue
		}
		trans, err := pc.AddTransceiverFromTrack(t.local,
			webrtc.RTPTransceiverInit{Direction: webrtc.RTPTransceiverDirectionSendonly})
		if err != nil {
			return added, err
		}
		id := t.owner.record.MemberID
		f[id] = append(f[id], forwarded{track: t, sender: trans.Sender(), trans: trans})
		go relayFeedback(trans.Sender(), t)
		added++
	}
	return added, nil
}
