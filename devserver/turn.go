package main

import (
	"bufio"
	"crypto/md5"
	"encoding/hex"
	"fmt"
	"io"
	"os"
	"os/exec"
	"path/filepath"
	"strings"
	"syscall"
	"time"
)

// turnRelay is the coturn process started for this server.
type turnRelay struct {
	cmd  *exec.Cmd
	done chan struct{}
}

// startTURN runs coturn on 127.0.0.1:port with the user database of
// turn_credentials.go. It returns nil when coturn is not installed.
func startTURN(dataDir string, port int, relayPorts string, log func(string, ...any)) (*turnRelay, error) {
	binary, err := exec.LookPath("turnserver")
	if err != nil {
		log("coturn (turnserver) is not installed: no TURN relay")
		return nil, nil
	}
	conf := strings.Join([]string{
		"listening-ip=127.0.0.1",
		"relay-ip=127.0.0.1",
		fmt.Sprintf("listening-port=%d", port),
		"min-port=" + strings.SplitN(relayPorts, "-", 2)[0],
		"max-port=" + strings.SplitN(relayPorts, "-", 2)[1],
		// Relay between loopback peers only: nothing is relayed off the machine.
		"allow-loopback-peers",
		"allowed-peer-ip=127.0.0.1",
		"denied-peer-ip=0.0.0.0-126.255.255.255",
		"denied-peer-ip=128.0.0.0-255.255.255.255",
		"denied-peer-ip=::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
		"no-multicast-peers",
		"no-cli",
		"no-tls",
		"no-dtls",
		"no-tcp",
		"no-tcp-relay",
		"no-rfc5780",
		"no-software-attribute",
		"fingerprint",
		"lt-cred-mech",
		"realm=" + turnRealm,
		// Users are looked up there at every request (keys are
		// MD5(user:realm:password)); each may hold a few relays at once.
		"userdb=" + filepath.Join(dataDir, turnDatabaseName),
		fmt.Sprintf("user-quota=%d", turnAllocationsPerUser),
		// coturn names users in its log: it logs to a pipe, and the lines
		// reach DIR/turn.log with the credential masked.
		"log-file=stdout",
		"simple-log",
		"pidfile=" + filepath.Join(dataDir, "turnserver.pid"),
		"",
	}, "\n")
	// The settings go to coturn through an unlinked file handed over as
	// descriptor 3: nothing is left behind.
	confFile, err := os.CreateTemp(dataDir, "turnserver-*.conf")
	if err != nil {
		return nil, err
	}
	os.Remove(confFile.Name())
	defer confFile.Close()
	if _, err := confFile.WriteString(conf); err != nil {
		return nil, err
	}
	cmd := exec.Command(binary, "-c", "/dev/fd/3")
	cmd.ExtraFiles = []*os.File{confFile}
	cmd.SysProcAttr = &syscall.SysProcAttr{Pdeathsig: syscall.SIGTERM}
	logFile, err := os.OpenFile(filepath.Join(dataDir, "turn.log"), os.O_CREATE|os.O_APPEND|os.O_WRONLY, 0o600)
	if err != nil {
		return nil, err
	}
	output, input, err := os.Pipe()
	if err != nil {
		logFile.Close()
		return nil, err
	}
	cmd.Stdout, cmd.Stderr = input, input
	err = cmd.Start()
	input.Close()
	if err != nil {
		output.Close()
		logFile.Close()
		return nil, fmt.Errorf("starting coturn: %w", err)
	}
	go maskedCopy(logFile, output)
	relay := &turnRelay{cmd: cmd, done: make(chan struct{})}
	go func() {
		cmd.Wait()
		close(relay.done)
	}()
	log("coturn relay on 127.0.0.1:%d (pid %d)", port, cmd.Process.Pid)
	return relay, nil
}

// stop ends coturn, forcefully if it does not go within 3 seconds.
func (t *turnRelay) stop() {
	if t == nil {
		return
	}
	t.cmd.Process.Signal(syscall.SIGTERM)
	select {
	case <-t.done:
	case <-time.After(3 * time.Second):
		t.cmd.Process.Kill()
		<-t.done
	}
}

// turnKey is the long-term credential key of RFC 5389 for user == password.
// coturn keeps it in place of the password.
func turnKey(credential, realm string) string {
	sum := md5.Sum([]byte(credential + ":" + realm + ":" + credential))
	return hex.EncodeToString(sum[:])
}

// maskedCopy writes coturn's log lines with the credentials replaced.
func maskedCopy(to *os.File, from io.ReadCloser) {
	defer to.Close()
	defer from.Close()
	lines := bufio.NewScanner(from)
	for lines.Scan() {
		fmt.Fprintln(to, maskTURNCredentials(lines.Text()))
	}
}
