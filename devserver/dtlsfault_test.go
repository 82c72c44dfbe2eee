package main

import (
	"io"
	"testing"
)

// The DTLS fault is a test's tool: a server reachable from elsewhere must
// refuse it, as it refuses a mode it does not know.
func TestDTLSFaultOnlyOnLoopback(t *testing.T) {
	cases := []struct {
		args []string
		ok   bool
	}{
		{[]string{"--dtls-fault=alert"}, true},
		{[]string{"--dtls-fault=drop", "--listen=127.0.0.2:9443", "--hosted-listen=[::1]:9444"}, true},
		{[]string{"--dtls-fault=alert", "--listen=0.0.0.0:8443"}, false},
		{[]string{"--dtls-fault=drop", "--hosted-listen=192.0.2.1:443"}, false},
		{[]string{"--dtls-fault=alert", "--listen=localhost:8443"}, false},
		{[]string{"--dtls-fault=garble"}, false},
	}
	for _, c := range cases {
		_, proceed, err := parseFlags(c.args, io.Discard)
		if (err == nil && proceed) != c.ok {
			t.Errorf("%v: accepted %v, want %v (%v)", c.args, err == nil && proceed, c.ok, err)
		}
	}
}
