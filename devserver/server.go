package main

import (
	"context"
	"crypto/tls"
	"fmt"
	"io"
	"log"
	"net"
	"net/http"
	"os"
	"sync"
	"time"

	"github.com/pion/webrtc/v3"
)

// Server holds what every listener shares.
type Server struct {
	cfg      Config
	store    *Store
	log      *log.Logger
	ops      map[string]operation
	rooms    *Rooms
	webrtc   *webrtc.API
	turn     *turnCredentials
	outboxMu sync.Mutex
	now      func() time.Time
	limits   *limits
}

// handler serves one listener. selfAddr is the address it is reached at;
// hosted picks the negotiation mode of its signalling endpoint.
func (s *Server) handler(selfAddr string, hosted bool) http.Handler {
	mux := http.NewServeMux()
	mux.HandleFunc("/parlavo/http/", func(w http.ResponseWriter, r *http.Request) { s.serveAPI(w, r, selfAddr) })
	mux.HandleFunc("/parlavo/ws/sfu", func(w http.ResponseWriter, r *http.Request) { s.serveSignal(w, r, hosted) })
	mux.HandleFunc("/files/", s.serveFile)
	mux.HandleFunc("/", func(w http.ResponseWriter, r *http.Request) { s.serveUpload(w, r, selfAddr) })
	return mux
}

// Run serves until ctx ends, then shuts down: listeners, rooms, coturn and
// the database, in that order.
func Run(ctx context.Context, cfg Config, out io.Writer) error {
	if err := os.MkdirAll(cfg.DataDir, 0o700); err != nil {
		return err
	}
	cert, err := LoadOrCreateTLS(cfg.DataDir)
	if err != nil {
		return err
	}
	store, err := OpenStore(cfg.DataDir)
	if err != nil {
		return err
	}
	defer store.Close()
	api, err := newWebRTCAPI(cfg.DTLSFault)
	if err != nil {
		return err
	}
	turn, err := openTURNCredentials(cfg.DataDir, cfg.TURNLifetime)
	if err != nil {
		return err
	}
	defer turn.close()
	s := &Server{cfg: cfg, store: store, log: log.New(out, "", log.LstdFlags), rooms: newRooms(), webrtc: api,
		turn: turn, now: time.Now, limits: newLimits()}
	s.ops = s.operations()
	housekeeping := s.startHousekeeping()
	defer housekeeping()

	if cfg.Demo {
		if err := seedDemo(s); err != nil {
			return fmt.Errorf("demo data: %w", err)
		}
	}
	if !cfg.NoTurn {
		relay, err := startTURN(cfg.DataDir, cfg.TurnPort, cfg.TURNRelays, s.log.Printf)
		if err != nil {
			return err
		}
		defer relay.stop()
	}

	tlsConfig := &tls.Config{Certificates: []tls.Certificate{cert}, MinVersion: tls.VersionTLS12}
	type listener struct {
		addr   string
		hosted bool
	}
	listeners := []listener{{cfg.Listen, false}}
	if cfg.HostedListen != "" {
		listeners = append(listeners, listener{cfg.HostedListen, true})
	}
	var servers []*http.Server
	errs := make(chan error, len(listeners))
	for _, l := range listeners {
		if host, _, err := net.SplitHostPort(l.addr); err == nil {
			if ip := net.ParseIP(host); (ip == nil && host != "localhost") || (ip != nil && !ip.IsLoopback()) {
				s.log.Printf("warning: %s is not a loopback address; this server is for local development only", l.addr)
			}
		}
		ln, err := net.Listen("tcp", l.addr)
		if err != nil {
			for _, srv := range servers {
				srv.Close()
			}
			return err
		}
		// A request that trickles in (headers or body) would hold a socket
		// and, for an upload, a temporary file: the whole request must
		// arrive within ReadTimeout, and idle keep-alive sockets are closed.
		// Signalling sockets set their own deadlines once upgraded.
		srv := &http.Server{Handler: s.handler(l.addr, l.hosted), TLSConfig: tlsConfig.Clone(),
			ReadHeaderTimeout: 10 * time.Second, ReadTimeout: cfg.ReadTimeout, IdleTimeout: 2 * time.Minute,
			ErrorLog: log.New(io.Discard, "", 0)}
		servers = append(servers, srv)
		go func() {
			if err := srv.ServeTLS(ln, "", ""); err != nil && err != http.ErrServerClosed {
				errs <- err
			}
		}()
	}
	if cfg.HostedListen != "" {
		s.log.Printf("parlavo-devserver ready: https://%s (meeting SFU), https://%s (hosted SFU), data %s",
			cfg.Listen, cfg.HostedListen, cfg.DataDir)
	} else {
		s.log.Printf("parlavo-devserver ready: https://%s, data %s", cfg.Listen, cfg.DataDir)
	}

	var runErr error
	select {
	case <-ctx.Done():
	case runErr = <-errs:
	}
	s.log.Printf("shutting down")
	shutdownCtx, cancel := context.WithTimeout(context.Background(), 5*time.Second)
	defer cancel()
	for _, srv := range servers {
		srv.Shutdown(shutdownCtx)
	}
	// Hijacked signalling sockets are not closed by Shutdown.
	for _, room := range s.rooms.all() {
		room.mu.Lock()
		conns := room.connsLocked()
		room.mu.Unlock()
		for _, c := range conns {
			c.closeGracefully("server shutting down")
		}
	}
	return runErr
}

// startHousekeeping runs the periodic sweeps (unnamed uploads, expired TURN
// credentials) until the returned function is called.
func (s *Server) startHousekeeping() (stop func()) {
	done := make(chan struct{})
	finished := make(chan struct{})
	go func() {
		defer close(finished)
		every := sweepInterval(s.cfg.UploadGrace)
		if forTURN := sweepInterval(s.cfg.TURNLifetime); forTURN < every {
			every = forTURN
		}
		ticker := time.NewTicker(every)
		defer ticker.Stop()
		for {
			select {
			case <-done:
				return
			case <-ticker.C:
				s.sweepUploads()
				if err := s.turn.retireExpired(s.now()); err != nil {
					s.log.Printf("TURN credentials: %v", err)
				}
			}
		}
	}()
	return func() {
		close(done)
		<-finished
	}
}
