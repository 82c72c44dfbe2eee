package main

import (
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/asn1"
	"math/big"
	"net"
	"os"
	"path/filepath"
	"strconv"
	"testing"
	"time"
)

// GetMeeting names every attendee, but a user's ID and UUID are their
// personal meeting code: only the caller's own record carries its UUID.
func TestMeetingDetailHidesOthersUUIDs(t *testing.T) {
	w := newWorld(t)
	id := strconv.FormatInt(w.meeting.ID, 10)
	bob := decode[UserRecord](t, w.ts.mustCall("GET", "GetUser", query("Token", w.bob), ""))
	d := decode[MeetingDetail](t, w.ts.mustCall("GET", "GetMeeting", query("Token", w.bob, "MeetingID", id), ""))
	records := append([]UserRecord{d.User, d.MinutesUser}, d.UserList...)
	for _, u := range records {
		switch {
		case u.ID == bob.ID && u.UUID != bob.UUID:
			t.Errorf("the caller's own record lost its UUID: %+v", u)
		case u.ID != bob.ID && u.UUID != "":
			t.Errorf("user %d's UUID was handed to user %d", u.ID, bob.ID)
		}
	}
	if d.User.Email == "" || len(d.UserList) == 0 {
		t.Errorf("the detail lost what the client shows: %+v", d)
	}
}

// The database files are the owner's only, even in a data folder made
// beforehand with a permissive mode and a database left at 0644.
func TestDatabaseFilesAreOwnerOnly(t *testing.T) {
	data := t.TempDir()
	os.Chmod(data, 0o755)
	if err := os.WriteFile(filepath.Join(data, "parlavo.db"), nil, 0o644); err != nil {
		t.Fatal(err)
	}
	ts := startServer(t, data)
	ts.signIn("dora@example.com", "Dora")
	for _, name := range []string{"parlavo.db", "parlavo.db-wal", "parlavo.db-shm"} {
		info, err := os.Stat(filepath.Join(data, name))
		if err != nil {
			t.Fatal(err)
		}
		if mode := info.Mode().Perm(); mode != 0o600 {
			t.Errorf("%s has mode %o", name, mode)
		}
	}
}

// The development CA can vouch for loopback names only, in critical name
// constraints, and lives for months; a CA of an older data folder without
// them is replaced.
func TestDevelopmentCAIsConstrained(t *testing.T) {
	data := t.TempDir()
	writeUnconstrainedCA(t, data)
	if _, err := LoadOrCreateTLS(data); err != nil {
		t.Fatal(err)
	}
	ca, _, err := loadPair(filepath.Join(data, "ca.crt"), filepath.Join(data, "ca.key"))
	if err != nil {
		t.Fatal(err)
	}
	critical := false
	for _, ext := range ca.Extensions {
		if ext.Id.Equal(asn1.ObjectIdentifier{2, 5, 29, 30}) {
			critical = ext.Critical
		}
	}
	if !critical {
		t.Error("the CA has no critical name constraints")
	}
	if life := ca.NotAfter.Sub(ca.NotBefore); life > 100*24*time.Hour {
		t.Errorf("the CA lives %v", life)
	}

	roots := x509.NewCertPool()
	roots.AddCert(ca)
	caKey, err := os.ReadFile(filepath.Join(data, "ca.key"))
	if err != nil {
		t.Fatal(err)
	}
	_, key, err := loadPair(filepath.Join(data, "ca.crt"), filepath.Join(data, "ca.key"))
	if err != nil || len(caKey) == 0 {
		t.Fatal(err)
	}
	for _, c := range []struct {
		name string
		dns  []string
		ips  []net.IP
		ok   bool
	}{
		{"loopback names", []string{"localhost"}, []net.IP{net.ParseIP("127.0.0.1"), net.IPv6loopback}, true},
		{"another site", []string{"bank.example.com"}, nil, false},
		{"another address", nil, []net.IP{net.ParseIP("192.0.2.1")}, false},
		{"another loopback address", nil, []net.IP{net.ParseIP("127.0.0.2")}, false},
	} {
		t.Run(c.name, func(t *testing.T) {
			leafKey, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
			tmpl := &x509.Certificate{SerialNumber: big.NewInt(7), Subject: pkix.Name{CommonName: "leaf"},
				DNSNames: c.dns, IPAddresses: c.ips, NotBefore: time.Now().Add(-time.Hour), NotAfter: time.Now().Add(time.Hour),
				ExtKeyUsage: []x509.ExtKeyUsage{x509.ExtKeyUsageServerAuth}}
			der, err := x509.CreateCertificate(rand.Reader, tmpl, ca, &leafKey.PublicKey, key)
			if err != nil {
				t.Fatal(err)
			}
			leaf, _ := x509.ParseCertificate(der)
			_, err = leaf.Verify(x509.VerifyOptions{Roots: roots})
			if (err == nil) != c.ok {
				t.Errorf("verification: %v, want ok %v", err, c.ok)
			}
		})
	}
}

// writeUnconstrainedCA leaves a CA as older versions made it.
func writeUnconstrainedCA(t *testing.T, dir string) {
	key, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	tmpl := &x509.Certificate{SerialNumber: big.NewInt(1), Subject: pkix.Name{CommonName: "old CA"},
		NotBefore: time.Now().Add(-time.Hour), NotAfter: time.Now().AddDate(10, 0, 0),
		KeyUsage: x509.KeyUsageCertSign, BasicConstraintsValid: true, IsCA: true}
	der, err := x509.CreateCertificate(rand.Reader, tmpl, tmpl, &key.PublicKey, key)
	if err != nil {
		t.Fatal(err)
	}
	if err := writeKey(filepath.Join(dir, "ca.key"), key); err != nil {
		t.Fatal(err)
	}
	if err := writePEM(filepath.Join(dir, "ca.crt"), "CERTIFICATE", der, 0o644); err != nil {
		t.Fatal(err)
	}
}
