package main

import (
	"bufio"
	"context"
	"crypto/tls"
	"crypto/x509"
	"fmt"
	"io"
	"net"
	"net/http"
	"net/url"
	"os"
	"os/exec"
	"path/filepath"
	"strings"
	"testing"
	"time"
)

// The test binary doubles as the server for tests that need a separate
// process (killing it mid-write): with this variable set it runs main.
const childEnv = "PARLAVO_DEVSERVER_TEST_CHILD"

func TestMain(m *testing.M) {
	if os.Getenv(childEnv) == "1" {
		os.Args = append([]string{"parlavo-devserver"}, strings.Fields(os.Getenv(childEnv+"_ARGS"))...)
		main()
		os.Exit(0)
	}
	os.Exit(m.Run())
}

// freePort returns a loopback TCP port that was free a moment ago.
func freePort(t *testing.T) int {
	t.Helper()
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	defer ln.Close()
	return ln.Addr().(*net.TCPAddr).Port
}

// testServer is a running development server and a client that trusts it.
type testServer struct {
	t      *testing.T
	addr   string
	hosted string
	data   string
	client *http.Client
	stop   func()
}

// startServer runs the server in-process with the given extra flags, on
// fresh loopback ports and (unless data is given) a fresh data folder.
func startServer(t *testing.T, data string, extra ...string) *testServer {
	t.Helper()
	if data == "" {
		data = t.TempDir()
	}
	addr := fmt.Sprintf("127.0.0.1:%d", freePort(t))
	args := append([]string{"--listen", addr, "--data", data, "--no-turn"}, extra...)
	cfg, ok, err := parseFlags(args, io.Discard)
	if err != nil || !ok {
		t.Fatalf("flags %v: %v", args, err)
	}
	ctx, cancel := context.WithCancel(context.Background())
	done := make(chan error, 1)
	go func() { done <- Run(ctx, cfg, io.Discard) }()
	ts := &testServer{t: t, addr: addr, hosted: cfg.HostedListen, data: data}
	ts.stop = func() {
		cancel()
		select {
		case err := <-done:
			if err != nil {
				t.Errorf("server: %v", err)
			}
		case <-time.After(10 * time.Second):
			t.Errorf("server did not stop")
		}
	}
	t.Cleanup(func() {
		if ts.stop != nil {
			ts.stop()
		}
	})
	waitForPort(t, addr, done)
	ts.client = trustingClient(t, data)
	return ts
}

// shutdown stops the server now (instead of at the end of the test).
func (ts *testServer) shutdown() {
	ts.stop()
	ts.stop = nil
}

func waitForPort(t *testing.T, addr string, exited <-chan error) {
	t.Helper()
	deadline := time.Now().Add(15 * time.Second)
	for time.Now().Before(deadline) {
		conn, err := net.DialTimeout("tcp", addr, 200*time.Millisecond)
		if err == nil {
			conn.Close()
			return
		}
		select {
		case err := <-exited:
			t.Fatalf("server exited: %v", err)
		case <-time.After(20 * time.Millisecond):
		}
	}
	t.Fatalf("server did not listen on %s", addr)
}

func trustingTLS(t *testing.T, data string) *tls.Config {
	t.Helper()
	caPEM, err := os.ReadFile(filepath.Join(data, "ca.crt"))
	if err != nil {
		t.Fatal(err)
	}
	pool := x509.NewCertPool()
	if !pool.AppendCertsFromPEM(caPEM) {
		t.Fatal("ca.crt holds no certificate")
	}
	return &tls.Config{RootCAs: pool}
}

func trustingClient(t *testing.T, data string) *http.Client {
	return &http.Client{Timeout: 10 * time.Second, Transport: &http.Transport{TLSClientConfig: trustingTLS(t, data)}}
}

// query builds a query from key, value pairs, keeping empty values.
func query(pairs ...string) url.Values {
	q := url.Values{}
	for i := 0; i+1 < len(pairs); i += 2 {
		q.Set(pairs[i], pairs[i+1])
	}
	return q
}

// call sends one API request and returns the status and the body text.
func (ts *testServer) call(method, op string, q url.Values, body string) (int, string) {
	ts.t.Helper()
	return ts.callAt(ts.addr, method, op, q, body)
}

func (ts *testServer) callAt(addr, method, op string, q url.Values, body string) (int, string) {
	ts.t.Helper()
	u := "https://" + addr + "/parlavo/http/" + op + "?" + q.Encode()
	req, err := http.NewRequest(method, u, strings.NewReader(body))
	if err != nil {
		ts.t.Fatal(err)
	}
	req.Header.Set("User-Agent", "Parlavo")
	if body != "" {
		req.Header.Set("Content-Type", "application/json")
	}
	resp, err := ts.client.Do(req)
	if err != nil {
		ts.t.Fatalf("%s %s: %v", method, op, err)
	}
	defer resp.Body.Close()
	data, err := io.ReadAll(resp.Body)
	if err != nil {
		ts.t.Fatal(err)
	}
	return resp.StatusCode, string(data)
}

// mustCall is call that expects a 200.
func (ts *testServer) mustCall(method, op string, q url.Values, body string) string {
	ts.t.Helper()
	status, text := ts.call(method, op, q, body)
	if status != http.StatusOK {
		ts.t.Fatalf("%s: status %d: %s", op, status, text)
	}
	return text
}

// lastCode reads the newest one-time code for email from the outbox.
func (ts *testServer) lastCode(email string) string {
	ts.t.Helper()
	f, err := os.Open(filepath.Join(ts.data, "outbox.txt"))
	if err != nil {
		ts.t.Fatal(err)
	}
	defer f.Close()
	code := ""
	scanner := bufio.NewScanner(f)
	for scanner.Scan() {
		fields := strings.Fields(scanner.Text())
		if len(fields) == 2 && fields[0] == email {
			code = fields[1]
		}
	}
	if code == "" {
		ts.t.Fatalf("no code for %s in the outbox", email)
	}
	return code
}

// signIn signs email in (creating the account) and names it.
func (ts *testServer) signIn(email, name string) string {
	ts.t.Helper()
	codeToken := ts.mustCall("GET", "SigninSendCode", query("Email", email), "")
	token := ts.mustCall("GET", "Signin", query("Email", email, "Code", ts.lastCode(strings.ToLower(email)), "CodeToken", codeToken), "")
	if name != "" {
		ts.mustCall("GET", "UpdateUser", query("Token", token, "Name", name), "")
	}
	return token
}

// startChild runs the server as a separate process (the test binary).
func startChild(t *testing.T, args ...string) *exec.Cmd {
	t.Helper()
	cmd := exec.Command(os.Args[0])
	cmd.Env = append(os.Environ(), childEnv+"=1", childEnv+"_ARGS="+strings.Join(args, " "))
	cmd.Stdout, cmd.Stderr = io.Discard, io.Discard
	if err := cmd.Start(); err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() {
		cmd.Process.Kill()
		cmd.Wait()
	})
	return cmd
}
