package main

import (
	"net"
	"net/http"
	"sync"
	"time"
)

// Guessing defences. A free account must not be able to try sign-in codes
// or meeting codes fast enough to find someone else's: requests for codes
// are counted per e-mail address and per client address, and repeated
// wrong answers lock the address (or the user) out for a while.
const (
	codeRequestWindow       = 10 * time.Minute
	codeRequestsPerEmail    = 5
	codeRequestsPerClient   = 60
	signinFailureWindow     = 15 * time.Minute
	signinFailuresPerEmail  = 10
	joinFailureWindow       = 10 * time.Minute
	joinFailuresPerUser     = 5
	uploadsPerClientAtOnce  = 8
	tooManyCodeRequestsText = "Too many code requests, please try again later"
	tooManySigninsText      = "Too many wrong codes for this address, please try again later"
	tooManyJoinsText        = "Too many wrong meeting codes, please try again later"
	tooManyUploadsText      = "Too many uploads at once, please wait for the others to finish"
)

// Rations of one account. A free account must not be able to fill other
// people's screens, the disk or the relay: chat lines are short and paced,
// meetings that name someone else as recorder are few, uploads have a
// quota, and connections and published tracks are capped.
const (
	maxChatTextBytes         = 4096
	chatWindow               = 10 * time.Second
	chatLinesPerWindow       = 20
	chatRefusalName          = "Parlavo"
	chatRefusalsPerWindow    = 5
	chatTooLongText          = "Message not sent: at most 4096 bytes"
	chatTooFastText          = "Message not sent: too many messages, please wait a moment"
	meetingWindow            = 10 * time.Minute
	meetingsPerWindow        = 60
	recorderNamingWindow     = time.Hour
	recorderNamingsPerWindow = 10
	tooManyMeetingsText      = "Too many new meetings, please try again later"
	tooManyRecordersText     = "Too many meetings naming other recorders, please try again later"
	connectionsPerAccount    = 8
	tooManyConnectionsText   = "Too many connections for this account"
	memberIDInUseText        = "member id in use"
	tracksPerMember          = 4
)

// windowCounter counts events per key over a sliding window. It forgets
// keys whose events are all older than the window, so a stream of
// different keys does not grow it for good.
type windowCounter struct {
	mu     sync.Mutex
	window time.Duration
	limit  int
	events map[string][]time.Time
	swept  time.Time
}

func newWindowCounter(window time.Duration, limit int) *windowCounter {
	return &windowCounter{window: window, limit: limit, events: map[string][]time.Time{}}
}

// recentLocked returns key's events still inside the window.
func (w *windowCounter) recentLocked(key string, now time.Time) []time.Time {
	if now.Sub(w.swept) > w.window {
		for k, list := range w.events {
			if len(list) == 0 || now.Sub(list[len(list)-1]) > w.window {
				delete(w.events, k)
			}
		}
		w.swept = now
	}
	list := w.events[key]
	kept := list[:0]
	for _, at := range list {
		if now.Sub(at) <= w.window {
			kept = append(kept, at)
		}
	}
	if len(kept) == 0 {
		delete(w.events, key)
		return nil
	}
	w.events[key] = kept
	return kept
}

// take records one event for key when the key is under its limit and
// tells whether it was.
func (w *windowCounter) take(key string, now time.Time) bool {
	w.mu.Lock()
	defer w.mu.Unlock()
	if len(w.recentLocked(key, now)) >= w.limit {
		return false
	}
	w.events[key] = append(w.events[key], now)
	return true
}

// record counts one event for key without a limit check (a failure).
func (w *windowCounter) record(key string, now time.Time) {
	w.mu.Lock()
	defer w.mu.Unlock()
	w.recentLocked(key, now)
	w.events[key] = append(w.events[key], now)
}

// reached tells whether key has used up its limit.
func (w *windowCounter) reached(key string, now time.Time) bool {
	w.mu.Lock()
	defer w.mu.Unlock()
	return len(w.recentLocked(key, now)) >= w.limit
}

// limits holds the server's counters.
type limits struct {
	codeRequestsByEmail  *windowCounter
	codeRequestsByClient *windowCounter
	signinFailures       *windowCounter
	joinFailures         *windowCounter
	uploads              *concurrencyCap
	chatLines            *windowCounter
	chatRefusals         *windowCounter
	meetings             *windowCounter
	recorderNamings      *windowCounter
}

func newLimits() *limits {
	return &limits{
		codeRequestsByEmail:  newWindowCounter(codeRequestWindow, codeRequestsPerEmail),
		codeRequestsByClient: newWindowCounter(codeRequestWindow, codeRequestsPerClient),
		signinFailures:       newWindowCounter(signinFailureWindow, signinFailuresPerEmail),
		joinFailures:         newWindowCounter(joinFailureWindow, joinFailuresPerUser),
		uploads:              &concurrencyCap{limit: uploadsPerClientAtOnce, running: map[string]int{}},
		chatLines:            newWindowCounter(chatWindow, chatLinesPerWindow),
		chatRefusals:         newWindowCounter(chatWindow, chatRefusalsPerWindow),
		meetings:             newWindowCounter(meetingWindow, meetingsPerWindow),
		recorderNamings:      newWindowCounter(recorderNamingWindow, recorderNamingsPerWindow),
	}
}

// concurrencyCap bounds how many requests of one client run at once.
type concurrencyCap struct {
	mu      sync.Mutex
	limit   int
	running map[string]int
}

// enter claims a slot for key; the returned function gives it back.
func (c *concurrencyCap) enter(key string) (leave func(), ok bool) {
	c.mu.Lock()
	defer c.mu.Unlock()
	if c.running[key] >= c.limit {
		return nil, false
	}
	c.running[key]++
	return func() {
		c.mu.Lock()
		defer c.mu.Unlock()
		if c.running[key]--; c.running[key] <= 0 {
			delete(c.running, key)
		}
	}, true
}

// clientAddress is the request's peer IP, without the port.
func clientAddress(r *http.Request) string {
	host, _, err := net.SplitHostPort(r.RemoteAddr)
	if err != nil {
		return r.RemoteAddr
	}
	return host
}
