package main

import (
	"errors"
	"fmt"
	"io"
	"net/http"
	"net/url"
	"os"
	"path"
	"path/filepath"
	"regexp"
	"strings"
	"time"
	"unicode"
	"unicode/utf8"
)

// Uploaded files live in DIR/files under a random id; the name the client
// gave is kept in the database and only ever shown, never used as a path.

var fileIDPattern = regexp.MustCompile(`^[0-9a-f]{32}$`)

// cleanFileName keeps the last component of a client-given name and refuses
// names that could mean something to a file system or a header.
func cleanFileName(raw string) (string, error) {
	name := raw
	if i := strings.LastIndexAny(name, `/\`); i >= 0 {
		name = name[i+1:]
	}
	name = strings.TrimSpace(name)
	switch {
	case name == "" || name == "." || name == "..":
		return "", badRequest("Invalid file name")
	case !utf8.ValidString(name) || utf8.RuneCountInString(name) > 200:
		return "", badRequest("Invalid file name")
	case strings.IndexFunc(name, unicode.IsControl) >= 0:
		return "", badRequest("Invalid file name")
	}
	return name, nil
}

// safeContentTypes are served inline; everything else is a download.
var safeContentTypes = map[string]string{
	".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg", ".gif": "image/gif",
	".webp": "image/webp", ".bmp": "image/bmp", ".txt": "text/plain; charset=utf-8",
	".md": "text/plain; charset=utf-8", ".pdf": "application/pdf",
}

func (s *Server) filesDir() string { return filepath.Join(s.cfg.DataDir, "files") }

// serveUpload answers the PUT of the file server (empty path, so "/").
func (s *Server) serveUpload(w http.ResponseWriter, r *http.Request, selfAddr string) {
	fail := func(err error) {
		var refusal *apiError
		status, text := http.StatusInternalServerError, "Internal server error"
		if errors.As(err, &refusal) {
			status, text = refusal.Status, refusal.Text
		} else {
			s.log.Printf("upload: %v", err)
		}
		s.log.Printf("PUT upload -> %d", status)
		http.Error(w, text, status)
	}
	if r.URL.Path != "/" {
		http.NotFound(w, r)
		return
	}
	if r.Method != http.MethodPut {
		fail(refuse(http.StatusMethodNotAllowed, "Uploads use PUT"))
		return
	}
	q := r.URL.Query()
	user, err := s.authenticate(q.Get("Token"))
	if err != nil {
		fail(err)
		return
	}
	if q.Get("Kind") != "parlavo" {
		fail(badRequest("Unknown upload kind"))
		return
	}
	name, err := cleanFileName(q.Get("name"))
	if err != nil {
		fail(err)
		return
	}
	limitText := fmt.Sprintf("File too large (at most %d MiB)", s.cfg.MaxUpload>>20)
	if s.cfg.MaxUpload < 1<<20 {
		limitText = fmt.Sprintf("File too large (at most %d bytes)", s.cfg.MaxUpload)
	}
	if r.ContentLength > s.cfg.MaxUpload {
		fail(refuse(http.StatusRequestEntityTooLarge, limitText))
		return
	}
	quotaText := fmt.Sprintf("Upload quota used up (at most %d MiB per account)", s.cfg.UploadQuota>>20)
	if used, err := s.store.UploadedBytes(user.ID); err != nil {
		fail(err)
		return
	} else if r.ContentLength > 0 && used+r.ContentLength > s.cfg.UploadQuota || used >= s.cfg.UploadQuota {
		// Refused before the body is read; a body of unknown length is
		// checked again once it is stored.
		fail(refuse(http.StatusRequestEntityTooLarge, quotaText))
		return
	}
	// Each upload holds a socket and a temporary file while it runs.
	leave, ok := s.limits.uploads.enter(clientAddress(r))
	if !ok {
		fail(refuse(http.StatusTooManyRequests, tooManyUploadsText))
		return
	}
	defer leave()
	if err := os.MkdirAll(s.filesDir(), 0o700); err != nil {
		fail(err)
		return
	}
	id := randomHex(16)
	tmp, err := os.CreateTemp(s.filesDir(), "upload-*")
	if err != nil {
		fail(err)
		return
	}
	defer os.Remove(tmp.Name())
	size, err := io.Copy(tmp, http.MaxBytesReader(w, r.Body, s.cfg.MaxUpload))
	if err == nil {
		err = tmp.Sync()
	}
	if closeErr := tmp.Close(); err == nil {
		err = closeErr
	}
	var tooLarge *http.MaxBytesError
	if errors.As(err, &tooLarge) {
		fail(refuse(http.StatusRequestEntityTooLarge, limitText))
		return
	}
	if err != nil {
		fail(err)
		return
	}
	// The row goes in first: the sweep of unnamed files only deletes files
	// that have one, and a row without its file is served as not found.
	if err := s.store.AddFile(id, name, size, user.ID, s.now().Unix(), s.cfg.UploadQuota); err != nil {
		if errors.Is(err, errQuota) {
			err = refuse(http.StatusRequestEntityTooLarge, quotaText)
		}
		fail(err)
		return
	}
	if err := os.Rename(tmp.Name(), filepath.Join(s.filesDir(), id)); err != nil {
		s.store.DeleteFile(id)
		fail(err)
		return
	}
	s.log.Printf("PUT upload -> 200 (%d bytes)", size)
	w.Header().Set("Content-Type", "text/plain; charset=utf-8")
	fmt.Fprintf(w, "https://%s/files/%s/%s", selfAddr, id, url.PathEscape(name))
}

// serveFile answers GET /files/<id>/<name>.
func (s *Server) serveFile(w http.ResponseWriter, r *http.Request) {
	if r.Method != http.MethodGet && r.Method != http.MethodHead {
		http.Error(w, "Method not allowed", http.StatusMethodNotAllowed)
		return
	}
	parts := strings.SplitN(strings.TrimPrefix(r.URL.Path, "/files/"), "/", 2)
	if !fileIDPattern.MatchString(parts[0]) {
		http.NotFound(w, r)
		return
	}
	name, err := s.store.FileName(parts[0])
	if err != nil {
		http.NotFound(w, r)
		return
	}
	f, err := os.Open(filepath.Join(s.filesDir(), parts[0]))
	if err != nil {
		http.NotFound(w, r)
		return
	}
	defer f.Close()
	info, err := f.Stat()
	if err != nil {
		http.NotFound(w, r)
		return
	}
	contentType, inline := safeContentTypes[strings.ToLower(path.Ext(name))]
	disposition := "inline"
	if !inline {
		contentType, disposition = "application/octet-stream", "attachment"
	}
	w.Header().Set("Content-Type", contentType)
	w.Header().Set("X-Content-Type-Options", "nosniff")
	w.Header().Set("Content-Security-Policy", "default-src 'none'; sandbox")
	w.Header().Set("Content-Disposition", disposition+"; filename*=UTF-8''"+url.PathEscape(name))
	http.ServeContent(w, r, "", info.ModTime(), f)
}

// sweepUploads deletes the uploads that no meeting names once they are
// older than the grace period: an editor's draft gets that long to be
// saved, and nothing else keeps a file alive.
func (s *Server) sweepUploads() {
	ids, err := s.store.UnnamedFiles(s.now().Add(-s.cfg.UploadGrace).Unix())
	if err != nil {
		s.log.Printf("upload sweep: %v", err)
		return
	}
	for _, id := range ids {
		if err := os.Remove(filepath.Join(s.filesDir(), id)); err != nil && !errors.Is(err, os.ErrNotExist) {
			s.log.Printf("upload sweep: %v", err)
			continue
		}
		if err := s.store.DeleteFile(id); err != nil {
			s.log.Printf("upload sweep: %v", err)
		}
	}
	if len(ids) > 0 {
		s.log.Printf("upload sweep: %d unnamed uploads deleted", len(ids))
	}
}

// sweepInterval is how often the sweep runs: often enough that a file
// outlives its grace period by a fraction of it at most.
func sweepInterval(grace time.Duration) time.Duration {
	switch every := grace / 4; {
	case every < 100*time.Millisecond:
		return 100 * time.Millisecond
	case every > 10*time.Minute:
		return 10 * time.Minute
	default:
		return every
	}
}
