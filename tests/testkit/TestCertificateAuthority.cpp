/*
 * Builds a CA and a server certificate with OpenSSL, then hands them to Qt as PEM. The constructor
 * does all the work in a fixed order: the CA is completed and self-signed first, because the
 * server certificate takes its issuer name and key identifier from it. Failures caught by check()
 * surface as exceptions from instance(). The CA's private key is not kept, so nothing more can be
 * signed once the constructor ends.
 */
#include "TestCertificateAuthority.h"

#include <QSslConfiguration>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

// Takes the free function as a template argument, so the smart pointers below need no stored
// deleter.
template <auto Free> struct Deleter
{
    template <typename T> void operator()(T *object) const { Free(object); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertificatePointer = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPointer = std::unique_ptr<BIO, Deleter<BIO_free>>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test CA: ") + what);
}

KeyPointer newKey()
{
    KeyPointer key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The context names the issuer and subject certificates, because values such as "hash" and
// "keyid:always" are computed from them. For the CA both are the same certificate.
void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    // X509_add_ext stores a copy, at the end because of the -1, so the local extension still has
    // to be freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A v3 certificate valid from an hour ago (clock skew between the test and
// the TLS stack must not matter) until tomorrow, with a random serial so that
// two test runs never present the same issuer/serial pair.
CertificatePointer newCertificate(EVP_PKEY *key, const char *commonName)
{
    CertificatePointer certificate(X509_new());
    check(certificate != nullptr, "X509_new");
    // The field counts from zero, so 2 means version 3, which extensions require.
    X509_set_version(certificate.get(), 2);

    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // For example 0xff becomes 0x7f. With the top bit clear, DER needs no extra leading zero byte
    // and the serial fits in 16 bytes.
    serial[0] &= 0x7f; // a positive integer
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);

    // Both offsets are seconds relative to now: 3600 back, 86400 ahead.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key);

    X509_NAME *name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Parlavo tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    return certificate;
}

QByteArray certificatePem(X509 *certificate)
{
    BioPointer bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM certificate");
    char *data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    // The data pointer belongs to the BIO, so the bytes are copied before the BIO is freed on
    // return.
    return QByteArray(data, size);
}

QByteArray keyPem(EVP_PKEY *key)
{
    BioPointer bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted and Qt can load it without a
    // passphrase.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM key");
    char *data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

} // namespace

const TestCertificateAuthority &TestCertificateAuthority::instance()
{
    // Built on the first call and shared afterwards, so certificates handed out in one process all
    // chain to the same CA.
    static const TestCertificateAuthority authority;
    return authority;
}

TestCertificateAuthority::TestCertificateAuthority()
{
    KeyPointer caKey = newKey();
    CertificatePointer ca = newCertificate(caKey.get(), "Parlavo test CA");
    // Issuer equal to subject makes this a self-signed root.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Has to be present before the server certificate is made, whose authority key identifier is
    // taken from it.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Signing comes after the extensions because the signature covers them. X509_sign returns the
    // signature's length, hence the test for more than 0.
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "CA signature");

    KeyPointer serverKey = newKey();
    CertificatePointer server = newCertificate(serverKey.get(), "localhost");
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    // Clients compare the host they connect to with these entries, so both the IP address and the
    // name must be listed.
    addExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    // Signed with the CA's key, not the server's own; that is what makes the chain verify.
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "server signature");

    m_caCertificate = QSslCertificate(certificatePem(ca.get()), QSsl::Pem);
    m_serverCertificate = QSslCertificate(certificatePem(server.get()), QSsl::Pem);
    m_serverKey = QSslKey(keyPem(serverKey.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    check(!m_caCertificate.isNull() && !m_serverCertificate.isNull() && !m_serverKey.isNull(),
          "conversion to Qt");
}

void TestCertificateAuthority::trustInProcess() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Makes repeated calls harmless: the CA is added once.
    if (configuration.caCertificates().contains(m_caCertificate))
        return;
    configuration.addCaCertificate(m_caCertificate);
    QSslConfiguration::setDefaultConfiguration(configuration);
}
