package main

import (
	"encoding/json"
	"fmt"
	"net/http"
	"strconv"
	"strings"
	"sync"
	"syscall"
	"testing"
	"time"
)

func TestDataSurvivesRestart(t *testing.T) {
	data := t.TempDir()
	ts := startServer(t, data)
	token := ts.signIn("rita@example.com", "Rita")
	now := time.Now().Unix()
	m := decode[MeetingRecord](t, ts.mustCall("POST", "CreateMeeting", query("Token", token, "MinutesEmail", ""),
		meetingBody("Kept", now, now+60, 0)))
	ts.shutdown()

	again := startServer(t, data)
	user := decode[UserRecord](t, again.mustCall("GET", "GetUser", query("Token", token), ""))
	got := decode[MeetingDetail](t, again.mustCall("GET", "GetMeeting", query("Token", token, "MeetingID", strconv.FormatInt(m.ID, 10)), ""))
	if user.Name != "Rita" || got.Meeting.Code != m.Code || got.Meeting.Topic != "Kept" {
		t.Fatalf("after restart: %+v %+v", user, got.Meeting)
	}
}

// A server killed while it writes keeps every write it had answered, and
// its database opens cleanly afterwards.
func TestDataSurvivesCrashMidWrite(t *testing.T) {
	data := t.TempDir()
	addr := fmt.Sprintf("127.0.0.1:%d", freePort(t))
	child := startChild(t, "--listen", addr, "--data", data, "--no-turn")
	exited := make(chan error, 1)
	go func() { exited <- child.Wait() }()
	waitForPort(t, addr, exited)
	ts := &testServer{t: t, addr: addr, data: data, client: trustingClient(t, data)}
	token := ts.signIn("cora@example.com", "Cora")

	// Writers create meetings as fast as they can; the server is killed
	// while they are at it.
	var acknowledged sync64
	stop := make(chan struct{})
	done := make(chan struct{})
	const writers = 4
	for i := 0; i < writers; i++ {
		go func(writer int) {
			defer func() { done <- struct{}{} }()
			now := time.Now().Unix()
			for n := 0; ; n++ {
				select {
				case <-stop:
					return
				default:
				}
				req, _ := http.NewRequest("POST", "https://"+addr+"/parlavo/http/CreateMeeting?"+
					query("Token", token, "MinutesEmail", "").Encode(),
					stringsReader(meetingBody(fmt.Sprintf("w%d-%d", writer, n), now, now+60, 0)))
				resp, err := ts.client.Do(req)
				if err != nil {
					return // the server is gone
				}
				var m MeetingRecord
				if resp.StatusCode == 200 && decodeBody(resp, &m) == nil {
					acknowledged.add(m.ID)
				}
				resp.Body.Close()
			}
		}(i)
	}
	for acknowledged.count() < 40 {
		time.Sleep(5 * time.Millisecond)
	}
	child.Process.Signal(syscall.SIGKILL)
	<-exited
	close(stop)
	for i := 0; i < writers; i++ {
		<-done
	}
	if acknowledged.count() == 0 {
		t.Fatal("no write was answered")
	}

	again := startServer(t, data)
	for _, id := range acknowledged.list() {
		status, text := again.call("GET", "GetMeeting", query("Token", token, "MeetingID", strconv.FormatInt(id, 10)), "")
		if status != 200 {
			t.Fatalf("answered meeting %d lost after the crash: %d %s", id, status, text)
		}
	}
	t.Logf("%d answered writes survived the kill", acknowledged.count())
}

// sync64 collects ids from several goroutines.
type sync64 struct {
	mu  sync.Mutex
	ids []int64
}

func (s *sync64) add(id int64) {
	s.mu.Lock()
	defer s.mu.Unlock()
	s.ids = append(s.ids, id)
}

func (s *sync64) count() int {
	s.mu.Lock()
	defer s.mu.Unlock()
	return len(s.ids)
}

func (s *sync64) list() []int64 {
	s.mu.Lock()
	defer s.mu.Unlock()
	return append([]int64(nil), s.ids...)
}

func decodeBody(resp *http.Response, v any) error { return json.NewDecoder(resp.Body).Decode(v) }

func stringsReader(s string) *strings.Reader { return strings.NewReader(s) }
