//go:build hostile

package main

// Attacks a signed-in stranger could run against the server from outside,
// each of which must be refused. Built with the tag "hostile" (their own
// CTest suite): they spend many requests and a few seconds of waiting.

import (
	"crypto/tls"
	"fmt"
	"io"
	"net/http"
	"os"
	"path/filepath"
	"strconv"
	"strings"
	"sync"
	"testing"
	"time"

	"github.com/gorilla/websocket"
)

// Many simultaneous guesses against one code token: at most the allowed
// number of tries is answered, so the rest cannot be used to guess.
func TestHostileConcurrentCodeGuesses(t *testing.T) {
	ts := startServer(t, "")
	victim := "victim@example.com"
	codeToken := ts.mustCall("GET", "SigninSendCode", query("Email", victim), "")
	right := ts.lastCode(victim)

	const guesses = 60
	var wg sync.WaitGroup
	var mu sync.Mutex
	texts := map[string]int{}
	for i := 0; i < guesses; i++ {
		wg.Add(1)
		go func(i int) {
			defer wg.Done()
			guess := fmt.Sprintf("%06d", i)
			if guess == right {
				guess = "999999x"
			}
			_, text := ts.call("GET", "Signin", query("Email", victim, "Code", guess, "CodeToken", codeToken), "")
			mu.Lock()
			texts[text]++
			mu.Unlock()
		}(i)
	}
	wg.Wait()
	t.Logf("answers to %d simultaneous guesses: %v", guesses, texts)
	if texts["Wrong code"] > maxCodeAttempts {
		t.Errorf("%d guesses were compared with the code, at most %d may be: %v", texts["Wrong code"], maxCodeAttempts, texts)
	}
	if status, text := ts.call("GET", "Signin", query("Email", victim, "Code", right, "CodeToken", codeToken), ""); status == http.StatusOK {
		t.Errorf("the right code still signed in after the guesses: %d %q", status, text)
	}
}

// Asking for fresh codes does not give fresh tries without end: code
// requests are limited per address, and repeated wrong codes lock the
// address even against the right code.
func TestHostileCodeRequestsAndLockout(t *testing.T) {
	ts := startServer(t, "")
	victim := "victim@example.com"
	var tokens []string
	for i := 0; i < codeRequestsPerEmail; i++ {
		tokens = append(tokens, ts.mustCall("GET", "SigninSendCode", query("Email", victim), ""))
	}
	if status, text := ts.call("GET", "SigninSendCode", query("Email", victim), ""); status != http.StatusTooManyRequests ||
		text != tooManyCodeRequestsText {
		t.Errorf("code request %d: got %d %q", codeRequestsPerEmail+1, status, text)
	}
	// Another address from the same client is still served.
	ts.mustCall("GET", "SigninSendCode", query("Email", "someone@example.com"), "")

	wrong := 0
	for _, ct := range tokens[:len(tokens)-1] {
		for i := 0; i < maxCodeAttempts && wrong < signinFailuresPerEmail; i++ {
			if _, text := ts.call("GET", "Signin", query("Email", victim, "Code", "0000000", "CodeToken", ct), ""); text == "Wrong code" {
				wrong++
			}
		}
	}
	last := tokens[len(tokens)-1]
	status, text := ts.call("GET", "Signin", query("Email", victim, "Code", ts.lastCode(victim), "CodeToken", last), "")
	if status != http.StatusTooManyRequests || text != tooManySigninsText {
		t.Errorf("after %d wrong codes the right one got %d %q", wrong, status, text)
	}
}

// Meeting codes are long random texts, and a user who keeps guessing is
// held off even when the next guess is right.
func TestHostileJoinGuesses(t *testing.T) {
	w := newWorld(t)
	if len(w.meeting.Code) != meetingCodeLength || strings.Trim(w.meeting.Code, codeAlphabet) != "" {
		t.Errorf("meeting code %q is not %d characters of the code alphabet", w.meeting.Code, meetingCodeLength)
	}
	id := strconv.FormatInt(w.meeting.ID, 10)
	for i := 0; i < joinFailuresPerUser; i++ {
		guess := fmt.Sprintf("%s-%06d", id, i)
		if status, _ := w.ts.call("GET", "JoinMeeting", query("Token", w.carol, "Code", guess, "UserMeetingCode", guess), ""); status != http.StatusNotFound {
			t.Fatalf("guess %d: status %d", i, status)
		}
	}
	status, text := w.ts.call("GET", "JoinMeeting", query("Token", w.carol, "Code", w.code(), "UserMeetingCode", w.code()), "")
	if status != http.StatusTooManyRequests || text != tooManyJoinsText {
		t.Errorf("the right code after %d wrong ones: %d %q", joinFailuresPerUser, status, text)
	}
	// Others are not held off by carol's guesses.
	w.ts.mustCall("GET", "JoinMeeting", query("Token", w.alice, "Code", w.code(), "UserMeetingCode", w.code()), "")
}

// Candidates before the first offer are held in memory: a flood of them
// closes the socket with a reason instead of growing the server.
func TestHostileCandidateFlood(t *testing.T) {
	w := newWorld(t)
	for _, c := range []struct {
		name  string
		count int
		size  int
	}{
		{"many small", maxEarlyCandidates + 1, 80},
		{"a few large", 4, 512 << 10},
	} {
		t.Run(c.name, func(t *testing.T) {
			client, err := dialSignal(t, w.ts, w.ts.addr, w.bob, strconv.FormatInt(w.meeting.ID, 10), "")
			if err != nil {
				t.Fatal(err)
			}
			line := "candidate:1 1 udp 2130706431 127.0.0.1 9 typ host" + strings.Repeat(" x", c.size/2)
			for i := 0; i < c.count; i++ {
				client.send("candidate", CandidatePayload{Candidate: line, SDPMid: "0"})
			}
			client.ws.SetReadDeadline(time.Now().Add(10 * time.Second))
			for {
				_, _, err := client.ws.ReadMessage()
				if err == nil {
					continue
				}
				var closed *websocket.CloseError
				if ce, ok := err.(*websocket.CloseError); ok {
					closed = ce
				}
				if closed == nil || closed.Text != tooManyCandidatesText {
					t.Fatalf("the flood ended with %v, not a close frame saying %q", err, tooManyCandidatesText)
				}
				return
			}
		})
	}
}

// Uploads that trickle their bodies are cut off after the read timeout
// and leave no temporary file; a client may run only a few at once.
func TestHostileSlowUploads(t *testing.T) {
	ts := startServer(t, "", "--read-timeout", "2s")
	token := ts.signIn("mallory@example.com", "Mallory")
	target := "/?" + query("Token", token, "Kind", "parlavo", "name", "slow.bin").Encode()

	// Each slow upload sends its headers and a first byte, then stalls.
	open := func() *tls.Conn {
		conn, err := tls.Dial("tcp", ts.addr, trustingTLS(t, ts.data))
		if err != nil {
			t.Fatal(err)
		}
		t.Cleanup(func() { conn.Close() })
		fmt.Fprintf(conn, "PUT %s HTTP/1.1\r\nHost: %s\r\nContent-Length: 1000000\r\n\r\nx", target, ts.addr)
		return conn
	}
	var slow []*tls.Conn
	for i := 0; i < uploadsPerClientAtOnce; i++ {
		slow = append(slow, open())
	}
	waitUntil(t, "the slow uploads to start", func() bool { return len(tempUploads(t, ts.data)) == uploadsPerClientAtOnce })
	if status, text := ts.upload(query("Token", token, "Kind", "parlavo", "name", "one-more.txt"), []byte("hello")); status != http.StatusTooManyRequests ||
		text != tooManyUploadsText+"\n" {
		t.Errorf("an upload beyond the cap: %d %q", status, text)
	}

	start := time.Now()
	for _, conn := range slow {
		conn.SetReadDeadline(time.Now().Add(15 * time.Second))
		io.Copy(io.Discard, conn) // ends when the server drops the connection
	}
	if elapsed := time.Since(start); elapsed > 10*time.Second {
		t.Errorf("the slow uploads were held for %v", elapsed)
	}
	waitUntil(t, "the temporary files to go", func() bool { return len(tempUploads(t, ts.data)) == 0 })
	if status, text := ts.upload(query("Token", token, "Kind", "parlavo", "name", "after.txt"), []byte("hello")); status != http.StatusOK {
		t.Errorf("an upload after the slow ones ended: %d %q", status, text)
	}
}

func tempUploads(t *testing.T, data string) []string {
	matches, err := filepath.Glob(filepath.Join(data, "files", "upload-*"))
	if err != nil {
		t.Fatal(err)
	}
	if _, err := os.Stat(filepath.Join(data, "files")); err != nil && !os.IsNotExist(err) {
		t.Fatal(err)
	}
	return matches
}
