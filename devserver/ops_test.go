package main

import (
	"fmt"
	"os"
	"os/exec"
	"path/filepath"
	"strconv"
	"strings"
	"syscall"
	"testing"
	"time"

	"github.com/pion/webrtc/v3"
)

// A newcomer reads the code from the outbox, signs in as a demo account and
// sees the demo meetings, one of them running now, over more than a page.
func TestDemoSeed(t *testing.T) {
	data := t.TempDir()
	ts := startServer(t, data, "--demo")
	token := ts.signIn("alice@example.com", "")
	user := decode[UserRecord](t, ts.mustCall("GET", "GetUser", query("Token", token), ""))
	first := decode[[]MeetingRecord](t, ts.mustCall("GET", "GetMeetingList", query("Token", token, "LastMeetingID", ""), ""))
	if user.Name != "Alice" || len(first) != MeetingPageSize {
		t.Fatalf("user %+v, %d meetings on the first page", user, len(first))
	}
	now := time.Now().Unix()
	running := 0
	for _, m := range first {
		if m.BeginAt <= now && now <= m.EndAt {
			running++
		}
	}
	if running != 1 {
		t.Fatalf("%d meetings running now", running)
	}
	ts.shutdown()
	// A second --demo start on the same folder adds nothing.
	again := startServer(t, data, "--demo")
	if list := decode[[]MeetingRecord](t, again.mustCall("GET", "GetMeetingList", query("Token", token, "LastMeetingID", ""), "")); list[0].ID != first[0].ID {
		t.Fatal("demo data seeded twice")
	}
}

// coturn runs on loopback with the credential GetTURNCredential hands out
// (as user name and password), and stops with the server.
func TestTURNRelay(t *testing.T) {
	if _, err := exec.LookPath("turnserver"); err != nil {
		t.Skip("coturn is not installed")
	}
	data := t.TempDir()
	turnPort := freePort(t)
	addr := fmt.Sprintf("127.0.0.1:%d", freePort(t))
	// A relay range of its own, away from the coturns of other tests.
	low := 20000 + turnPort%1000*40
	child := startChild(t, "--listen", addr, "--data", data, "--turn-port", strconv.Itoa(turnPort),
		"--turn-relay-ports", fmt.Sprintf("%d-%d", low, low+39))
	exited := make(chan error, 1)
	go func() { exited <- child.Wait() }()
	waitForPort(t, addr, exited)
	ts := &testServer{t: t, addr: addr, data: data, client: trustingClient(t, data)}
	token := ts.signIn("tom@example.com", "Tom")
	credential := ts.mustCall("GET", "GetTURNCredential", query("Token", token), "")
	relayCandidate := func(password string) bool {
		api, err := newWebRTCAPI(dtlsFaultNone)
		if err != nil {
			t.Fatal(err)
		}
		pc, err := api.NewPeerConnection(webrtc.Configuration{
			ICEServers: []webrtc.ICEServer{{URLs: []string{fmt.Sprintf("turn:127.0.0.1:%d?transport=udp", turnPort)},
				Username: credential, Credential: password}},
			ICETransportPolicy: webrtc.ICETransportPolicyRelay,
		})
		if err != nil {
			t.Fatal(err)
		}
		defer pc.Close()
		pc.CreateDataChannel("probe", nil)
		offer, _ := pc.CreateOffer(nil)
		gathered := webrtc.GatheringCompletePromise(pc)
		pc.SetLocalDescription(offer)
		<-gathered
		return strings.Contains(pc.LocalDescription().SDP, "typ relay")
	}
	// coturn may need a moment after the API is up.
	deadline := time.Now().Add(10 * time.Second)
	for !relayCandidate(credential) {
		if time.Now().After(deadline) {
			t.Fatal("no relay candidate with the handed-out credential")
		}
		time.Sleep(200 * time.Millisecond)
	}
	if relayCandidate("wrong" + credential) {
		t.Fatal("coturn accepted a wrong password")
	}

	// Nothing on disk names the credential, not even coturn's log, but
	// coturn's user database (it must: the credential is the user name),
	// which only its owner reads.
	filepath.Walk(data, func(path string, info os.FileInfo, err error) error {
		if strings.HasPrefix(filepath.Base(path), turnDatabaseName) {
			if info.Mode().Perm() != 0o600 {
				t.Errorf("%s has mode %v", path, info.Mode().Perm())
			}
			return nil
		}
		if content, _ := os.ReadFile(path); err == nil && strings.Contains(string(content), credential) {
			t.Errorf("the TURN credential is stored in %s", path)
		}
		return nil
	})

	pid, err := os.ReadFile(filepath.Join(data, "turnserver.pid"))
	if err != nil {
		t.Fatal(err)
	}
	turnPid, _ := strconv.Atoi(strings.TrimSpace(string(pid)))
	child.Process.Signal(syscall.SIGTERM)
	select {
	case <-exited:
	case <-time.After(10 * time.Second):
		t.Fatal("SIGTERM did not stop the server")
	}
	waitUntil(t, "coturn to stop", func() bool { return syscall.Kill(turnPid, 0) != nil })
}

func TestHelpNamesEveryFlag(t *testing.T) {
	var out strings.Builder
	if _, proceed, err := parseFlags([]string{"--help"}, &out); proceed || err != nil {
		t.Fatalf("--help: proceed %v, err %v", proceed, err)
	}
	for _, flag := range []string{"-listen", "-hosted-listen", "-data", "-demo", "-turn-port", "-no-turn", "-code-ttl",
		"-meeting-sfu", "-meeting-turn", "-max-upload", "-read-timeout", "-upload-quota", "-upload-grace", "-turn-lifetime",
		"-turn-relay-ports"} {
		if !strings.Contains(out.String(), flag) {
			t.Errorf("--help does not mention %s", flag)
		}
	}
	if _, _, err := parseFlags([]string{"stray"}, &out); err == nil {
		t.Error("a stray argument was accepted")
	}
}

// A TURN credential is the account's own, stays the same for the first half
// of its life, and leaves coturn's user database once it has expired.
func TestTURNCredentialsEnd(t *testing.T) {
	credentials, err := openTURNCredentials(t.TempDir(), time.Minute)
	if err != nil {
		t.Fatal(err)
	}
	defer credentials.close()
	start := time.Unix(1_800_000_000, 0)
	issue := func(userID int64, at time.Duration) string {
		text, err := credentials.forAccount(userID, start.Add(at))
		if err != nil {
			t.Fatal(err)
		}
		return text
	}
	stored := func(text string) bool {
		var n int
		credentials.db.QueryRow(`SELECT COUNT(*) FROM turnusers_lt WHERE name = ? AND hmackey = ?`,
			text, turnKey(text, turnRealm)).Scan(&n)
		return n == 1
	}
	first := issue(7, 0)
	if !strings.HasPrefix(first, "1800000060-7-") || !stored(first) {
		t.Fatalf("first credential %q, stored %v", first, stored(first))
	}
	if again := issue(7, 20*time.Second); again != first {
		t.Error("a second request within the first half of the life got a new credential")
	}
	if other := issue(8, 0); other == first {
		t.Error("two accounts share a credential")
	}
	second := issue(7, 31*time.Second)
	if second == first || !stored(first) || !stored(second) {
		t.Fatalf("after half the life: %q (the first is %q), both stored: %v %v", second, first, stored(first), stored(second))
	}
	credentials.retireExpired(start.Add(61 * time.Second))
	if stored(first) || !stored(second) {
		t.Errorf("after the first expired: first stored %v, second stored %v", stored(first), stored(second))
	}
	if masked := maskTURNCredentials("user <" + second + ">: allocated"); strings.Contains(masked, second) {
		t.Errorf("log line not masked: %q", masked)
	}
}
