package main

import (
	"fmt"
	"net"

	"github.com/pion/transport/v2"
	"github.com/pion/transport/v2/stdnet"
)

// A test-only fault in the SFU's DTLS, chosen with --dtls-fault: the peer
// connections' UDP sockets change every DTLS record they carry, so that the
// client's handshake fails or never completes. STUN and SRTP pass as they
// are; only records of the DTLS range of RFC 7983 (first byte 20 to 63) are
// touched.
const (
	dtlsFaultNone  = ""
	dtlsFaultAlert = "alert" // every record the SFU sends becomes a fatal internal_error alert
	dtlsFaultDrop  = "drop"  // every DTLS record is lost, both ways
)

func validDTLSFault(mode string) bool {
	return mode == dtlsFaultNone || mode == dtlsFaultAlert || mode == dtlsFaultDrop
}

// fatalInternalErrorAlert is a plaintext DTLS 1.2 record (epoch 0, the
// handshake's) holding the alert {fatal, internal_error (80)}.
var fatalInternalErrorAlert = []byte{
	21,         // content type: alert
	0xfe, 0xfd, // DTLS 1.2
	0, 0, // epoch
	0, 0, 0, 0, 0, 0, // sequence number
	0, 2, // length
	2,  // level: fatal
	80, // internal_error
}

func isDTLSRecord(packet []byte) bool {
	return len(packet) > 0 && packet[0] >= 20 && packet[0] <= 63
}

// faultyNet is the machine's network with the fault in every UDP socket
// ICE opens.
type faultyNet struct {
	transport.Net
	mode string
}

func newFaultyNet(mode string) (transport.Net, error) {
	base, err := stdnet.NewNet()
	if err != nil {
		return nil, err
	}
	return &faultyNet{Net: base, mode: mode}, nil
}

func (n *faultyNet) ListenUDP(network string, local *net.UDPAddr) (transport.UDPConn, error) {
	conn, err := n.Net.ListenUDP(network, local)
	if err != nil {
		return nil, err
	}
	return &faultyConn{UDPConn: conn, mode: n.mode}, nil
}

type faultyConn struct {
	transport.UDPConn
	mode string
}

func (c *faultyConn) WriteTo(packet []byte, to net.Addr) (int, error) {
	if !isDTLSRecord(packet) {
		return c.UDPConn.WriteTo(packet, to)
	}
	switch c.mode {
	case dtlsFaultAlert:
		if _, err := c.UDPConn.WriteTo(fatalInternalErrorAlert, to); err != nil {
			return 0, err
		}
	case dtlsFaultDrop:
	default:
		return c.UDPConn.WriteTo(packet, to)
	}
	return len(packet), nil // what the caller wrote counts as sent
}

func (c *faultyConn) ReadFrom(buffer []byte) (int, net.Addr, error) {
	for {
		n, from, err := c.UDPConn.ReadFrom(buffer)
		if err != nil || c.mode != dtlsFaultDrop || !isDTLSRecord(buffer[:n]) {
			return n, from, err
		}
	}
}

// checkDTLSFault refuses the fault on a server that is not on loopback.
func checkDTLSFault(cfg Config) error {
	if cfg.DTLSFault == dtlsFaultNone {
		return nil
	}
	if !validDTLSFault(cfg.DTLSFault) {
		return fmt.Errorf("--dtls-fault must be %q or %q", dtlsFaultAlert, dtlsFaultDrop)
	}
	for _, addr := range []string{cfg.Listen, cfg.HostedListen} {
		if addr == "" {
			continue
		}
		host, _, err := net.SplitHostPort(addr)
		ip := net.ParseIP(host)
		if err != nil || ip == nil || !ip.IsLoopback() {
			return fmt.Errorf("--dtls-fault is for tests on loopback only, not on %s", addr)
		}
	}
	return nil
}
