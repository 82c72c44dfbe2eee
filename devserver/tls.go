package main

import (
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/tls"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/pem"
	"errors"
	"fmt"
	"math/big"
	"net"
	"os"
	"path/filepath"
	"time"
)

// Development certificates: a CA made on first start (DIR/ca.crt, which
// clients and tests trust) and a server certificate for 127.0.0.1, ::1 and
// localhost signed by it. Private keys are written with mode 0600.
//
// The CA may end up in a system trust store, so it can only ever vouch for
// loopback names: its critical name constraints permit 127.0.0.1, ::1 and
// localhost and nothing else, and it lives for a few months, not years.
// Whoever reads its key still cannot impersonate any other site.

const (
	caLifetime         = 90 * 24 * time.Hour
	serverCertLifetime = 30 * 24 * time.Hour
	renewBefore        = 7 * 24 * time.Hour
)

var (
	loopbackDNSNames = []string{"localhost"}
	loopbackNetworks = []*net.IPNet{
		{IP: net.IPv4(127, 0, 0, 1).To4(), Mask: net.CIDRMask(32, 32)},
		{IP: net.IPv6loopback, Mask: net.CIDRMask(128, 128)},
	}
)

// caStillGood tells whether a stored CA may be kept: it has the loopback
// name constraints (older data folders hold an unconstrained one) and is
// not about to expire.
func caStillGood(ca *x509.Certificate) bool {
	if time.Until(ca.NotAfter) < renewBefore || !ca.PermittedDNSDomainsCritical || len(ca.PermittedIPRanges) == 0 {
		return false
	}
	return len(ca.PermittedDNSDomains) == len(loopbackDNSNames) && ca.PermittedDNSDomains[0] == loopbackDNSNames[0]
}

// LoadOrCreateTLS returns the server certificate, creating the CA and the
// certificate in dir when they are missing or the certificate is expiring.
func LoadOrCreateTLS(dir string) (tls.Certificate, error) {
	caCertPath := filepath.Join(dir, "ca.crt")
	caKeyPath := filepath.Join(dir, "ca.key")
	certPath := filepath.Join(dir, "server.crt")
	keyPath := filepath.Join(dir, "server.key")

	caCert, caKey, err := loadPair(caCertPath, caKeyPath)
	if err != nil && !errors.Is(err, os.ErrNotExist) {
		return tls.Certificate{}, fmt.Errorf("development CA: %w", err)
	}
	if err != nil || !caStillGood(caCert) {
		if caCert, caKey, err = createCA(caCertPath, caKeyPath); err != nil {
			return tls.Certificate{}, err
		}
		os.Remove(certPath)
	}
	cert, err := tls.LoadX509KeyPair(certPath, keyPath)
	if err == nil && certStillGood(cert, caCert) {
		return cert, nil
	}
	if err := createServerCert(certPath, keyPath, caCert, caKey); err != nil {
		return tls.Certificate{}, err
	}
	return tls.LoadX509KeyPair(certPath, keyPath)
}

func certStillGood(cert tls.Certificate, ca *x509.Certificate) bool {
	leaf, err := x509.ParseCertificate(cert.Certificate[0])
	if err != nil || time.Until(leaf.NotAfter) < renewBefore {
		return false
	}
	return leaf.CheckSignatureFrom(ca) == nil
}

func loadPair(certPath, keyPath string) (*x509.Certificate, *ecdsa.PrivateKey, error) {
	certPEM, err := os.ReadFile(certPath)
	if err != nil {
		return nil, nil, err
	}
	keyPEM, err := os.ReadFile(keyPath)
	if err != nil {
		return nil, nil, err
	}
	certBlock, _ := pem.Decode(certPEM)
	keyBlock, _ := pem.Decode(keyPEM)
	if certBlock == nil || keyBlock == nil {
		return nil, nil, errors.New("unreadable PEM file")
	}
	cert, err := x509.ParseCertificate(certBlock.Bytes)
	if err != nil {
		return nil, nil, err
	}
	key, err := x509.ParseECPrivateKey(keyBlock.Bytes)
	return cert, key, err
}

func serialNumber() *big.Int {
	n, err := rand.Int(rand.Reader, new(big.Int).Lsh(big.NewInt(1), 120))
	if err != nil {
		panic(err)
	}
	return n
}

func writePEM(path, kind string, der []byte, mode os.FileMode) error {
	tmp := path + ".tmp"
	if err := os.WriteFile(tmp, pem.EncodeToMemory(&pem.Block{Type: kind, Bytes: der}), mode); err != nil {
		return err
	}
	return os.Rename(tmp, path)
}

func writeKey(path string, key *ecdsa.PrivateKey) error {
	der, err := x509.MarshalECPrivateKey(key)
	if err != nil {
		return err
	}
	return writePEM(path, "EC PRIVATE KEY", der, 0o600)
}

func createCA(certPath, keyPath string) (*x509.Certificate, *ecdsa.PrivateKey, error) {
	key, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	if err != nil {
		return nil, nil, err
	}
	tmpl := &x509.Certificate{
		SerialNumber:          serialNumber(),
		Subject:               pkix.Name{CommonName: "Parlavo development CA", Organization: []string{"Parlavo development"}},
		NotBefore:             time.Now().Add(-time.Hour),
		NotAfter:              time.Now().Add(caLifetime),
		KeyUsage:              x509.KeyUsageCertSign | x509.KeyUsageCRLSign,
		BasicConstraintsValid: true,
		IsCA:                  true,
		MaxPathLenZero:        true,
		// Critical, so that a verifier that cannot read them refuses the CA.
		PermittedDNSDomainsCritical: true,
		PermittedDNSDomains:         loopbackDNSNames,
		PermittedIPRanges:           loopbackNetworks,
	}
	der, err := x509.CreateCertificate(rand.Reader, tmpl, tmpl, &key.PublicKey, key)
	if err != nil {
		return nil, nil, err
	}
	if err := writeKey(keyPath, key); err != nil {
		return nil, nil, err
	}
	if err := writePEM(certPath, "CERTIFICATE", der, 0o644); err != nil {
		return nil, nil, err
	}
	cert, err := x509.ParseCertificate(der)
	return cert, key, err
}

func createServerCert(certPath, keyPath string, ca *x509.Certificate, caKey *ecdsa.PrivateKey) error {
	key, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	if err != nil {
		return err
	}
	tmpl := &x509.Certificate{
		SerialNumber: serialNumber(),
		Subject:      pkix.Name{CommonName: "localhost"},
		DNSNames:     []string{"localhost"},
		IPAddresses:  []net.IP{net.ParseIP("127.0.0.1"), net.IPv6loopback},
		NotBefore:    time.Now().Add(-time.Hour),
		NotAfter:     time.Now().Add(serverCertLifetime),
		KeyUsage:     x509.KeyUsageDigitalSignature,
		ExtKeyUsage:  []x509.ExtKeyUsage{x509.ExtKeyUsageServerAuth},
	}
	der, err := x509.CreateCertificate(rand.Reader, tmpl, ca, &key.PublicKey, caKey)
	if err != nil {
		return err
	}
	if err := writeKey(keyPath, key); err != nil {
		return err
	}
	return writePEM(certPath, "CERTIFICATE", der, 0o644)
}
