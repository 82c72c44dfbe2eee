#include "room/engine/webrtc/DtlsCertificate.h"

#include "room/engine/webrtc/WebRtcEngine.h"

#include <gst/gst.h>
#include <memory>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <thread>

namespace {

struct Identity
{
    QByteArray pem;
    QByteArray fingerprint;
};

template <typename T, void (*Free)(T *)> struct Freer
{
    void operator()(T *p) const { Free(p); }
};
using KeyRef = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertificateRef = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BioRef = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

Identity makeIdentity()
{
    KeyRef key(EVP_EC_gen("P-256"));
    CertificateRef certificate(X509_new());
    if (!key || !certificate)
        return {};
    X509_set_version(certificate.get(), 2);
    // A random serial and name, as no one checks them: the far end trusts
    // the certificate by the fingerprint in our SDP.
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    BIGNUM *serialNumber = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(serialNumber, X509_get_serialNumber(certificate.get()));
    BN_free(serialNumber);
    const QByteArray commonName =
        QByteArray(reinterpret_cast<const char *>(serial), sizeof serial).toHex();
    X509_NAME *name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName.constData()), -1,
                               -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    // A day back for clocks that differ; a year ahead, longer than any run
    // of the app.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24 * 3600L);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 365 * 24 * 3600L);
    X509_set_pubkey(certificate.get(), key.get());
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0)
        return {};

    Identity identity;
    BioRef bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate.get());
    PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    identity.pem = bioText(bio.get());

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate.get(), EVP_sha256(), digest, &length);
    identity.fingerprint =
        "sha-256 " +
        QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex(':').toUpper();
    return identity;
}

// Never destroyed: the background thread may still be filling it while the
// process exits.
Identity &identity()
{
    static std::once_flag once;
    static Identity *value = new Identity;
    std::call_once(once, [] { *value = makeIdentity(); });
    return *value;
}

// Joined at exit: a process that ends while OpenSSL is still making a key
// crashes in OpenSSL's own exit cleanup.
struct Preparation
{
    // OpenSSL's exit handler is registered before ours, so it runs after
    // the join below.
    Preparation() { OPENSSL_init_crypto(0, nullptr); }
    std::once_flag started;
    std::thread thread;
    ~Preparation()
    {
        if (thread.joinable())
            thread.join();
    }
};
Preparation &preparation()
{
    static Preparation value;
    return value;
}

} // namespace

namespace {

// The first call of a process otherwise loads the plugins of webrtcbin,
// ICE, SRTP, RTP and the codecs, and initialises their classes, while the
// user waits for the first offer (36-55 ms measured). Only the classes are
// made, no element: a webrtcbin would make an ICE agent.
void loadCallElements()
{
    for (const char *name : {"webrtcbin", "rtpbin", "rtpjitterbuffer", "nicesrc", "nicesink",
                             "srtpenc", "srtpdec", "dtlsenc", "vp8enc", "vp8dec", "rtpvp8pay",
                             "rtpvp8depay", "opusenc", "opusdec", "rtpopuspay", "rtpopusdepay"}) {
        GstElementFactory *factory = gst_element_factory_find(name);
        if (!factory)
            continue;
        auto *loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)));
        gst_object_unref(factory);
        if (!loaded)
            continue;
        if (const GType type = gst_element_factory_get_element_type(loaded))
            g_type_class_unref(g_type_class_ref(type));
        gst_object_unref(loaded);
    }
}

} // namespace

void DtlsCertificate::prepareInBackground()
{
    Preparation &work = preparation();
    std::call_once(work.started, [&work] {
        work.thread = std::thread([] {
            identity();
            WebRtcEngine::initializeGStreamer();
            // The dtls plugin makes its own certificate when its first
            // element is created, whatever certificate it is given later.
            if (GstElement *dtls = gst_element_factory_make("dtlsdec", nullptr))
                gst_object_unref(gst_object_ref_sink(dtls));
            loadCallElements();
        });
    });
}

void DtlsCertificate::waitUntilPrepared()
{
    Preparation &work = preparation();
    // Only the thread that started the work joins it (the UI thread).
    if (work.thread.joinable())
        work.thread.join();
}

QByteArray DtlsCertificate::pem()
{
    return identity().pem;
}

QByteArray DtlsCertificate::fingerprint()
{
    return identity().fingerprint;
}
