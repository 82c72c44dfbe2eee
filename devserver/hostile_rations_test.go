//go:build hostile

package main

// What one free account may take from the server: chat, meetings, uploads,
// TURN relays, connections and tracks. Each test runs the attack a little
// past the ration and logs what got through.

import (
	"database/sql"
	"fmt"
	"net"
	"net/http"
	"net/url"
	"os"
	"os/exec"
	"path/filepath"
	"strconv"
	"strings"
	"testing"
	"time"

	"github.com/gorilla/websocket"
	"github.com/pion/logging"
	"github.com/pion/turn/v2"
	"github.com/pion/webrtc/v3"
)

// Chat: an oversized line and a burst of lines. What reaches the others
// stays within the size and rate rations, carries the server's time, and
// the sender is told what was refused.
func TestHostileChatFlood(t *testing.T) {
	w := newWorld(t)
	id := strconv.FormatInt(w.meeting.ID, 10)
	reader, err := dialSignal(t, w.ts, w.ts.addr, w.alice, id, "")
	if err != nil {
		t.Fatal(err)
	}
	reader.start(nil)
	sender, err := dialSignal(t, w.ts, w.ts.addr, w.bob, id, "")
	if err != nil {
		t.Fatal(err)
	}
	sender.start(nil)
	reader.waitFrame("member-list", func(f frame) bool { return len(f["NewMember"]) > 0 })

	const burst = 100
	sender.send("message", ChatMessage{Name: "Bob", CreatedAt: 1, Text: strings.Repeat("x", 64<<10)})
	for i := 0; i < burst; i++ {
		sender.send("message", ChatMessage{Name: "Bob", CreatedAt: 1, Text: fmt.Sprintf("line %d", i)})
	}
	sender.send("message", ChatMessage{Name: "Bob", CreatedAt: 1, Text: "done"})
	time.Sleep(time.Second)

	got := reader.framesOf("message")
	large, stamped := 0, 0
	for _, f := range got {
		msg := decode[ChatMessage](t, f.payload())
		if len(msg.Text) > maxChatTextBytes {
			large++
		}
		if now := time.Now().Unix(); msg.CreatedAt < now-10 || msg.CreatedAt > now+1 {
			stamped++
		}
	}
	t.Logf("%d of %d lines reached the others, %d of them over %d bytes, %d with the sender's CreatedAt",
		len(got), burst+2, large, maxChatTextBytes, stamped)
	if stamped > 0 {
		t.Errorf("%d lines kept the sender's CreatedAt", stamped)
	}
	if large > 0 {
		t.Errorf("%d oversized lines were passed on", large)
	}
	if len(got) > chatLinesPerWindow {
		t.Errorf("%d lines of a burst were passed on, at most %d may be", len(got), chatLinesPerWindow)
	}
	refusals := 0
	for _, f := range sender.framesOf("message") {
		if msg := decode[ChatMessage](t, f.payload()); msg.Name == chatRefusalName {
			refusals++
		}
	}
	if refusals == 0 || refusals > chatRefusalsPerWindow {
		t.Errorf("the sender was told of refused lines %d times, want 1 to %d", refusals, chatRefusalsPerWindow)
	}
}

// serverDB opens the server's database beside the running server.
func serverDB(t *testing.T, data string) *sql.DB {
	db, err := sql.Open("sqlite3", "file:"+filepath.Join(data, "parlavo.db")+"?_busy_timeout=5000")
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { db.Close() })
	return db
}

// Meetings naming a victim as recorder fill the victim's list; naming an
// address that never signed in made an account for it.
func TestHostileMeetingSpam(t *testing.T) {
	w := newWorld(t)
	mallory := w.ts.signIn("mallory@example.com", "Mallory")
	now := time.Now().Unix()
	const attempts = 100
	created, refusedText := 0, ""
	for i := 0; i < attempts; i++ {
		status, text := w.ts.call("POST", "CreateMeeting", query("Token", mallory, "MinutesEmail", "bob@example.com"),
			meetingBody(fmt.Sprintf("Spam %d", i), now+60, now+120, 0))
		if status == http.StatusOK {
			created++
		} else {
			refusedText = fmt.Sprintf("%d %s", status, text)
		}
	}
	page := decode[[]MeetingRecord](t, w.ts.mustCall("GET", "GetMeetingList", query("Token", w.bob, "LastMeetingID", ""), ""))
	spam := 0
	for _, m := range page {
		if strings.HasPrefix(m.Topic, "Spam") {
			spam++
		}
	}
	t.Logf("%d of %d meetings naming bob were created (refusal %q); bob's first page: %d of %d spam",
		created, attempts, refusedText, spam, len(page))
	if created > recorderNamingsPerWindow {
		t.Errorf("%d meetings naming another user were created, at most %d may be", created, recorderNamingsPerWindow)
	}

	// A stranger's address gets no account, yet the meeting shows it, and
	// the address finds the meeting as its recorder once it signs in.
	stranger := "newcomer@example.com"
	m := decode[MeetingRecord](t, w.ts.mustCall("POST", "CreateMeeting", query("Token", w.alice, "MinutesEmail", stranger),
		meetingBody("With a newcomer", now+60, now+120, 0)))
	var accounts int
	serverDB(t, w.ts.data).QueryRow(`SELECT COUNT(*) FROM users WHERE email = ?`, stranger).Scan(&accounts)
	t.Logf("accounts for an address that never signed in: %d", accounts)
	if accounts != 0 {
		t.Error("CreateMeeting made an account for an address that never signed in")
	}
	detail := decode[MeetingDetail](t, w.ts.mustCall("GET", "GetMeeting", query("Token", w.alice, "MeetingID", strconv.FormatInt(m.ID, 10)), ""))
	if detail.MinutesUser.Email != stranger || detail.Meeting.MinutesUserID == w.meeting.UserID {
		t.Errorf("before the recorder signed in: MinutesUser %+v, MinutesUserID %d", detail.MinutesUser, detail.Meeting.MinutesUserID)
	}
	newcomer := w.ts.signIn(stranger, "Nina")
	user := decode[UserRecord](t, w.ts.mustCall("GET", "GetUser", query("Token", newcomer), ""))
	seen := decode[MeetingDetail](t, w.ts.mustCall("GET", "GetMeeting", query("Token", newcomer, "MeetingID", strconv.FormatInt(m.ID, 10)), ""))
	if seen.Meeting.MinutesUserID != user.ID || seen.MinutesUser.Name != "Nina" {
		t.Errorf("after signing in the recorder sees MinutesUserID %d (own %d), MinutesUser %+v",
			seen.Meeting.MinutesUserID, user.ID, seen.MinutesUser)
	}
}

// Uploads of one account stop at its quota; uploads that no meeting names
// are deleted after the grace period, named ones stay.
func TestHostileUploadQuota(t *testing.T) {
	t.Run("quota", func(t *testing.T) {
		ts := startServer(t, "", "--max-upload", "1048576", "--upload-quota", "4194304")
		token := ts.signIn("mallory@example.com", "Mallory")
		body := make([]byte, 1<<20)
		stored, refusal := 0, ""
		for i := 0; i < 8; i++ {
			status, text := ts.upload(query("Token", token, "Kind", "parlavo", "name", fmt.Sprintf("%d.bin", i)), body)
			if status == http.StatusOK {
				stored++
			} else {
				refusal = fmt.Sprintf("%d %s", status, strings.TrimSpace(text))
			}
		}
		t.Logf("%d of 8 uploads of 1 MiB stored under a 4 MiB quota (refusal %q)", stored, refusal)
		if stored != 4 || !strings.Contains(refusal, "quota") {
			t.Errorf("%d uploads stored, refusal %q", stored, refusal)
		}
		// Another account has its own quota.
		other := ts.signIn("uma@example.com", "Uma")
		if status, text := ts.upload(query("Token", other, "Kind", "parlavo", "name", "a.bin"), body); status != http.StatusOK {
			t.Errorf("another account's upload: %d %s", status, text)
		}
	})
	t.Run("orphans", func(t *testing.T) {
		w := newWorld(t, "--upload-grace", "1s")
		upload := func(name string) string {
			status, url := w.ts.upload(query("Token", w.alice, "Kind", "parlavo", "name", name), []byte("picture"))
			if status != http.StatusOK {
				t.Fatalf("upload %s: %d %s", name, status, url)
			}
			return url
		}
		keep, drop := upload("keep.png"), upload("drop.png")
		m := w.meeting
		m.Description = "See ![plan](" + keep + ")"
		body, _ := encodeJSON(m)
		w.ts.mustCall("POST", "UpdateMeeting", query("Token", w.alice), string(body))
		fetch := func(url string) int {
			resp, err := w.ts.client.Get(url)
			if err != nil {
				t.Fatal(err)
			}
			resp.Body.Close()
			return resp.StatusCode
		}
		waitUntil(t, "the unnamed upload to go", func() bool { return fetch(drop) == http.StatusNotFound })
		if status := fetch(keep); status != http.StatusOK {
			t.Errorf("the upload the brief names: %d", status)
		}
		files, _ := os.ReadDir(filepath.Join(w.ts.data, "files"))
		if len(files) != 1 {
			t.Errorf("%d files left in the upload folder, want 1", len(files))
		}
	})
}

// TURN: every account has its own credential, which names when it ends; one
// credential takes only a few relays; the relay reaches no loopback port but
// the SFU's media.
func TestHostileTURN(t *testing.T) {
	if _, err := exec.LookPath("turnserver"); err != nil {
		t.Skip("coturn is not installed")
	}
	data := t.TempDir()
	turnPort := freePort(t)
	addr := fmt.Sprintf("127.0.0.1:%d", freePort(t))
	// A relay range of its own: coturns of other tests on the machine
	// would otherwise take ports from the range under attack.
	low := 20000 + turnPort%1000*40
	child := startChild(t, "--listen", addr, "--data", data, "--turn-port", strconv.Itoa(turnPort),
		"--turn-relay-ports", fmt.Sprintf("%d-%d", low, low+39))
	exited := make(chan error, 1)
	go func() { exited <- child.Wait() }()
	waitForPort(t, addr, exited)
	ts := &testServer{t: t, addr: addr, data: data, client: trustingClient(t, data)}
	mallory := ts.mustCall("GET", "GetTURNCredential", query("Token", ts.signIn("mallory@example.com", "Mallory")), "")
	other := ts.mustCall("GET", "GetTURNCredential", query("Token", ts.signIn("uma@example.com", "Uma")), "")
	if mallory == other {
		t.Error("two accounts got the same TURN credential")
	}
	if expiry, err := strconv.ParseInt(strings.SplitN(mallory, "-", 2)[0], 10, 64); err != nil ||
		expiry <= time.Now().Unix() || expiry > time.Now().Add(25*time.Hour).Unix() {
		t.Errorf("credential %q does not begin with an expiry within a day", "[credential]")
	}

	turnAddr := fmt.Sprintf("127.0.0.1:%d", turnPort)
	allocate := func(credential string) (net.PacketConn, func(), error) {
		conn, err := net.ListenPacket("udp4", "127.0.0.1:0")
		if err != nil {
			t.Fatal(err)
		}
		client, err := turn.NewClient(&turn.ClientConfig{STUNServerAddr: turnAddr, TURNServerAddr: turnAddr,
			Username: credential, Password: credential, Realm: "parlavo.local", Conn: conn,
			LoggerFactory: logging.NewDefaultLoggerFactory()})
		if err != nil {
			t.Fatal(err)
		}
		if err := client.Listen(); err != nil {
			t.Fatal(err)
		}
		relay, err := client.Allocate()
		closeAll := func() {
			if relay != nil {
				relay.Close()
			}
			client.Close()
			conn.Close()
		}
		return relay, closeAll, err
	}
	// coturn may need a moment after the API is up.
	var first net.PacketConn
	waitUntil(t, "a first relay", func() bool {
		relay, closeAll, err := allocate(other)
		if err != nil {
			closeAll()
			return false
		}
		first = relay
		t.Cleanup(closeAll)
		return true
	})

	const attempts = 20
	granted := 0
	for i := 0; i < attempts; i++ {
		_, closeAll, err := allocate(mallory)
		t.Cleanup(closeAll)
		if err == nil {
			granted++
		}
	}
	t.Logf("one credential got %d of %d relays", granted, attempts)
	if granted > turnAllocationsPerUser {
		t.Errorf("one credential got %d relays, at most %d may", granted, turnAllocationsPerUser)
	}
	if _, closeAll, err := allocate(other); err != nil {
		t.Errorf("another account's relay after the attack: %v", err)
	} else {
		closeAll()
	}

	// Peers off 127.0.0.1 are refused. coturn filters peers by address
	// only: 127.0.0.1 must stay open for the SFU's media, and with it every
	// other port there (coturn's own included), which is only logged.
	for _, peer := range []string{"127.0.0.2:9", "127.0.0.53:53", turnAddr} {
		target, _ := net.ResolveUDPAddr("udp4", peer)
		first.SetWriteDeadline(time.Now().Add(3 * time.Second))
		_, err := first.WriteTo([]byte("probe"), target)
		t.Logf("relaying to %s: %v", peer, err)
		if err == nil && peer != turnAddr {
			t.Errorf("the relay sends to %s", peer)
		}
	}
}

// joinWithTracks joins the meeting in meeting SFU mode publishing videos
// video tracks, each sending.
func joinWithTracks(t *testing.T, ts *testServer, token, meetingID string, videos int) *rtcClient {
	sig, err := dialSignal(t, ts, ts.addr, token, meetingID, "")
	if err != nil {
		t.Fatal(err)
	}
	api, _ := newWebRTCAPI(dtlsFaultNone)
	pc, err := api.NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		t.Fatal(err)
	}
	c := &rtcClient{sigClient: sig, pc: pc, midToMember: map[string]string{}, counts: map[string]*received{},
		stop: make(chan struct{})}
	t.Cleanup(c.leave)
	for i := 0; i < videos; i++ {
		video, _ := webrtc.NewTrackLocalStaticSample(webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeVP8},
			fmt.Sprintf("camera-%d", i), "local")
		if _, err := pc.AddTrack(video); err != nil {
			t.Fatal(err)
		}
		go pump(c.stop, video, 200, 100*time.Millisecond)
	}
	pc.OnICECandidate(func(cand *webrtc.ICECandidate) {
		if cand != nil {
			init := cand.ToJSON()
			c.send("candidate", CandidatePayload{Candidate: init.Candidate, SDPMid: *init.SDPMid, SDPMLineIndex: int(*init.SDPMLineIndex)})
		}
	})
	c.start(c.handle)
	offer, _ := pc.CreateOffer(nil)
	pc.SetLocalDescription(offer)
	c.send("first-offer", SessionDescription{SDP: pc.LocalDescription().SDP, Type: "offer"})
	return c
}

// One account's connections and tracks are capped; a member id stays with
// the account that made it; a stranger learns nothing about open rooms.
func TestHostileRoomRations(t *testing.T) {
	w := newWorld(t)
	id := strconv.FormatInt(w.meeting.ID, 10)

	t.Run("tracks", func(t *testing.T) {
		host := joinRoom(t, w.ts, w.ts.addr, w.alice, id, false)
		const videos = 12
		joinWithTracks(t, w.ts, w.bob, id, videos)
		time.Sleep(3 * time.Second)
		forwarded := 0
		if remote := host.pc.RemoteDescription(); remote != nil {
			forwarded = strings.Count(remote.SDP, "m=video") - 1 // the host's own camera line
		}
		t.Logf("an audience member publishing %d videos: %d video m-lines forwarded to the host", videos, forwarded)
		if forwarded > tracksPerMember {
			t.Errorf("%d tracks of one member were forwarded, at most %d may be", forwarded, tracksPerMember)
		}
		host.leave()
	})

	t.Run("connections", func(t *testing.T) {
		const attempts = 20
		accepted, refusal := 0, ""
		for i := 0; i < attempts; i++ {
			c, err := dialSignal(t, w.ts, w.ts.addr, w.bob, id, "")
			if err != nil {
				refusal = err.Error()
				continue
			}
			c.start(nil)
			accepted++
		}
		t.Logf("%d of %d connections of one account accepted (%s)", accepted, attempts, refusal)
		if accepted > connectionsPerAccount {
			t.Errorf("%d connections of one account, at most %d may be", accepted, connectionsPerAccount)
		}
	})

	t.Run("member id", func(t *testing.T) {
		w.ts.mustCall("GET", "JoinMeeting", query("Token", w.carol, "Code", w.code(), "UserMeetingCode", w.code()), "")
		first, err := dialSignal(t, w.ts, w.ts.addr, w.alice, id, "")
		if err != nil {
			t.Fatal(err)
		}
		first.start(nil)
		first.closeAndDrain()
		time.Sleep(200 * time.Millisecond)
		q := query("Token", w.carol, "MeetingID", id, "UserMeetingCode", "", "UUID", first.memberID)
		taken := dialRaw(t, w.ts, q)
		t.Logf("another account taking a dropped member's id: %v", taken)
		if taken == nil {
			t.Errorf("carol took alice's member id %s", first.memberID)
		}
	})

	t.Run("room status", func(t *testing.T) {
		host, err := dialSignal(t, w.ts, w.ts.addr, w.alice, id, "")
		if err != nil {
			t.Fatal(err)
		}
		host.start(nil)
		host.waitFrame("member-list", nil)
		stranger := w.ts.signIn("stranger@example.com", "Stranger")
		open, _ := w.ts.call("GET", "RaiseHand", query("Token", stranger, "MeetingID", id), "")
		closed, _ := w.ts.call("GET", "RaiseHand", query("Token", stranger, "MeetingID", "987654"), "")
		t.Logf("a stranger's in-room call: %d for an open room, %d for none", open, closed)
		if open != closed {
			t.Errorf("a stranger tells an open room (%d) from none (%d)", open, closed)
		}
	})
}

// dialRaw opens the signalling socket with the given query and reads until
// the server closes it or a second passes: nil when it stayed open.
func dialRaw(t *testing.T, ts *testServer, q url.Values) error {
	dialer := websocket.Dialer{TLSClientConfig: trustingTLS(t, ts.data), HandshakeTimeout: 10 * time.Second}
	ws, resp, err := dialer.Dial("wss://"+ts.addr+"/parlavo/ws/sfu?"+q.Encode(), nil)
	if err != nil {
		if resp != nil {
			return fmt.Errorf("status %d", resp.StatusCode)
		}
		return err
	}
	defer ws.Close()
	ws.SetReadDeadline(time.Now().Add(time.Second))
	for {
		if _, _, err := ws.ReadMessage(); err != nil {
			if ce, ok := err.(*websocket.CloseError); ok {
				return ce
			}
			return nil // still open when the deadline passed
		}
	}
}
