package main

import (
	"bytes"
	"io"
	"net/http"
	"net/url"
	"strings"
	"testing"
)

func (ts *testServer) upload(q url.Values, body []byte) (int, string) {
	ts.t.Helper()
	req, err := http.NewRequest("PUT", "https://"+ts.addr+"?"+q.Encode(), bytes.NewReader(body))
	if err != nil {
		ts.t.Fatal(err)
	}
	resp, err := ts.client.Do(req)
	if err != nil {
		ts.t.Fatal(err)
	}
	defer resp.Body.Close()
	text, _ := io.ReadAll(resp.Body)
	return resp.StatusCode, string(text)
}

func TestFileServer(t *testing.T) {
	ts := startServer(t, "", "--max-upload", "1024")
	token := ts.signIn("uma@example.com", "Uma")
	if fs := ts.mustCall("GET", "GetFS", query("Token", token), ""); fs != ts.addr {
		t.Fatalf("GetFS answered %q", fs)
	}

	cases := []struct {
		name, kind, fileName string
		body                 string
		contentType          string
		disposition          string
	}{
		{"image shown inline", "parlavo", "photo.PNG", "\x89PNG", "image/png", "inline"},
		{"html is a download", "parlavo", "page.html", "<script>alert(1)</script>", "application/octet-stream", "attachment"},
		{"path parts are dropped", "parlavo", `..\..\secret/../../etc/passwd`, "root", "application/octet-stream", "attachment"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			status, link := ts.upload(query("Token", token, "Kind", c.kind, "name", c.fileName), []byte(c.body))
			if status != 200 || !strings.HasPrefix(link, "https://"+ts.addr+"/files/") {
				t.Fatalf("upload: %d %q", status, link)
			}
			if strings.Contains(link, "..") || strings.Contains(link, "etc") {
				t.Fatalf("the link carries the client's path: %q", link)
			}
			resp, err := ts.client.Get(link)
			if err != nil {
				t.Fatal(err)
			}
			defer resp.Body.Close()
			got, _ := io.ReadAll(resp.Body)
			if string(got) != c.body || resp.Header.Get("Content-Type") != c.contentType ||
				!strings.HasPrefix(resp.Header.Get("Content-Disposition"), c.disposition) ||
				resp.Header.Get("X-Content-Type-Options") != "nosniff" {
				t.Fatalf("served %q as %q %q", got, resp.Header.Get("Content-Type"), resp.Header.Get("Content-Disposition"))
			}
		})
	}

	refusals := []struct {
		name   string
		q      url.Values
		size   int
		status int
		text   string
	}{
		{"too large", query("Token", token, "Kind", "parlavo", "name", "big.bin"), 1025, 413, "File too large (at most 1024 bytes)"},
		{"no token", query("Token", "", "Kind", "parlavo", "name", "a.txt"), 1, 401, "Not signed in"},
		{"unknown kind", query("Token", token, "Kind", "other", "name", "a.txt"), 1, 400, "Unknown upload kind"},
		{"name that is only a path", query("Token", token, "Kind", "parlavo", "name", "a/.."), 1, 400, "Invalid file name"},
	}
	for _, c := range refusals {
		t.Run(c.name, func(t *testing.T) {
			status, text := ts.upload(c.q, make([]byte, c.size))
			if status != c.status || strings.TrimSpace(text) != c.text {
				t.Fatalf("got %d %q", status, text)
			}
		})
	}
	if resp, err := ts.client.Get("https://" + ts.addr + "/files/../parlavo.db"); err != nil || resp.StatusCode != 404 {
		t.Fatalf("database reachable through the file server: %v %v", resp.StatusCode, err)
	}
}
