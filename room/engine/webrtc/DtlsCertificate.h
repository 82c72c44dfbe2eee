#pragma once

#include <QByteArray>

// The DTLS identity of this process: an ECDSA P-256 key and a self-signed
// certificate, as browsers use. Made once (in the background from app start,
// so that no call waits for it) and shared by every peer connection.
//
// GStreamer's dtls plugin would otherwise use a certificate of its own; it
// still makes that one (RSA-2048, several hundred ms) the first time any
// DTLS element exists, so prepareInBackground() makes that happen early too.
class DtlsCertificate
{
public:
    // Starts making both off the UI thread. Safe to call more than once;
    // the work is joined at process exit.
    static void prepareInBackground();
    // Waits until the background work has ended. For processes that may end
    // within a second or two of the first session: OpenSSL's exit cleanup
    // can still run before the join at exit.
    static void waitUntilPrepared();
    // Certificate and private key in PEM form. Waits for the background
    // work if it is still running (a few ms for the key itself).
    static QByteArray pem();
    // "sha-256 AB:CD:..." as an SDP a=fingerprint line carries it.
    static QByteArray fingerprint();
};
