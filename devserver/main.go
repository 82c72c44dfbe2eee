// Command parlavo-devserver is a local stand-in for the Parlavo servers: the
// API, the file server, signalling and an SFU, plus a TURN relay, all on
// loopback. It is for trying the client and for its end-to-end tests; it is
// not a production server.
package main

import (
	"context"
	"flag"
	"fmt"
	"io"
	"os"
	"os/signal"
	"path/filepath"
	"syscall"
	"time"
)

// Config is the command line.
type Config struct {
	Listen       string
	HostedListen string
	DataDir      string
	Demo         bool
	MeetingSFU   string
	MeetingTURN  string
	TurnPort     int
	TURNRelays   string // "MIN-MAX": coturn's relay ports
	NoTurn       bool
	CodeTTL      time.Duration
	MaxUpload    int64
	UploadQuota  int64         // bytes one account may keep uploaded
	UploadGrace  time.Duration // how long an upload no meeting names is kept
	TURNLifetime time.Duration // how long a TURN credential stays valid
	ReadTimeout  time.Duration
	DTLSFault    string // test only: "", "alert" or "drop" (dtlsfault.go)
}

func defaultDataDir() string {
	base := os.Getenv("XDG_DATA_HOME")
	if base == "" {
		home, err := os.UserHomeDir()
		if err != nil {
			home = os.TempDir()
		}
		base = filepath.Join(home, ".local", "share")
	}
	return filepath.Join(base, "parlavo-devserver")
}

const usageText = `parlavo-devserver: local development server for the Parlavo client.
It serves the API (HTTPS, path prefix /parlavo/http/), the file server,
the signalling WebSocket (/parlavo/ws/sfu) and the SFU, on loopback only.
Not a production server.

Usage: parlavo-devserver [flags]

Flags:
`

// parseFlags reads the command line; it returns false when the process
// should stop (after --help or a bad flag).
func parseFlags(args []string, out io.Writer) (Config, bool, error) {
	cfg := Config{}
	fs := flag.NewFlagSet("parlavo-devserver", flag.ContinueOnError)
	fs.SetOutput(out)
	fs.StringVar(&cfg.Listen, "listen", "127.0.0.1:8443",
		"ADDR for the API, the file server and meeting-mode signalling")
	fs.StringVar(&cfg.HostedListen, "hosted-listen", "",
		"ADDR for hosted-mode (\"cf-\") signalling and the same API; off unless given")
	fs.StringVar(&cfg.DataDir, "data", defaultDataDir(),
		"DIR for the database, uploads, ca.crt and outbox.txt")
	fs.BoolVar(&cfg.Demo, "demo", false,
		"seed demo accounts and meetings when the data folder is empty")
	fs.StringVar(&cfg.MeetingSFU, "meeting-sfu", "",
		"SFU address written into new meetings and personal rooms (default: the --listen address; \"\" for the hosted SFU)")
	fs.StringVar(&cfg.MeetingTURN, "meeting-turn", "",
		"TURN address written into new meetings and personal rooms (default: 127.0.0.1:<turn-port>)")
	fs.IntVar(&cfg.TurnPort, "turn-port", 3478, "UDP port of the coturn relay started on 127.0.0.1")
	fs.StringVar(&cfg.TURNRelays, "turn-relay-ports", "49160-49400", "MIN-MAX: the UDP ports coturn relays from")
	fs.BoolVar(&cfg.NoTurn, "no-turn", false, "do not start coturn")
	fs.DurationVar(&cfg.CodeTTL, "code-ttl", 10*time.Minute, "how long a one-time sign-in code stays valid")
	fs.Int64Var(&cfg.MaxUpload, "max-upload", 20<<20, "largest accepted upload in bytes")
	fs.Int64Var(&cfg.UploadQuota, "upload-quota", 200<<20, "bytes of uploads one account may keep")
	fs.DurationVar(&cfg.UploadGrace, "upload-grace", 24*time.Hour,
		"how long an upload that no meeting's brief or minutes names is kept")
	fs.DurationVar(&cfg.TURNLifetime, "turn-lifetime", 6*time.Hour, "how long a handed-out TURN credential is valid")
	fs.DurationVar(&cfg.ReadTimeout, "read-timeout", time.Minute,
		"how long one request, body included, may take to arrive")
	fs.StringVar(&cfg.DTLSFault, "dtls-fault", "",
		"test only, loopback only: \"alert\" answers every DTLS handshake with a fatal alert, \"drop\" loses every DTLS packet")
	fs.Usage = func() {
		fmt.Fprint(out, usageText)
		fs.PrintDefaults()
		fmt.Fprint(out, `
Files in the data folder: ca.crt (trust it), outbox.txt (one "EMAIL CODE"
line per one-time code), parlavo.db, files/, turn.log.
SIGINT and SIGTERM shut the server down cleanly.
`)
	}
	if err := fs.Parse(args); err != nil {
		if err == flag.ErrHelp {
			return cfg, false, nil
		}
		return cfg, false, err
	}
	if fs.NArg() > 0 {
		return cfg, false, fmt.Errorf("unexpected argument %q", fs.Arg(0))
	}
	sfuGiven := false
	fs.Visit(func(f *flag.Flag) { sfuGiven = sfuGiven || f.Name == "meeting-sfu" })
	if !sfuGiven {
		cfg.MeetingSFU = cfg.Listen
	}
	if cfg.MeetingTURN == "" {
		cfg.MeetingTURN = fmt.Sprintf("127.0.0.1:%d", cfg.TurnPort)
	}
	if cfg.CodeTTL <= 0 || cfg.MaxUpload <= 0 || cfg.ReadTimeout <= 0 || cfg.UploadQuota <= 0 ||
		cfg.UploadGrace <= 0 || cfg.TURNLifetime < time.Minute {
		return cfg, false, fmt.Errorf("--code-ttl, --max-upload, --read-timeout, --upload-quota and --upload-grace must be positive, --turn-lifetime at least 1m")
	}
	var low, high int
	if n, _ := fmt.Sscanf(cfg.TURNRelays, "%d-%d", &low, &high); n != 2 || low < 1024 || high > 65535 || low >= high {
		return cfg, false, fmt.Errorf("--turn-relay-ports must be MIN-MAX within 1024-65535")
	}
	if err := checkDTLSFault(cfg); err != nil {
		return cfg, false, err
	}
	return cfg, true, nil
}

func main() {
	cfg, proceed, err := parseFlags(os.Args[1:], os.Stdout)
	if err != nil {
		fmt.Fprintln(os.Stderr, "parlavo-devserver:", err)
		os.Exit(2)
	}
	if !proceed {
		return
	}
	ctx, stop := signal.NotifyContext(context.Background(), os.Interrupt, syscall.SIGTERM)
	defer stop()
	if err := Run(ctx, cfg, os.Stdout); err != nil {
		fmt.Fprintln(os.Stderr, "parlavo-devserver:", err)
		os.Exit(1)
	}
}
