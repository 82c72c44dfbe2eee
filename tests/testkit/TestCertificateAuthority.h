#pragma once

#include <QSslCertificate>
#include <QSslKey>

// A throw-away certificate authority made when the test starts, and a server
// certificate it signs for 127.0.0.1 and localhost. trustInProcess() adds the
// CA to Qt's default TLS configuration of this process only.
class TestCertificateAuthority
{
public:
    static const TestCertificateAuthority &instance();

    QSslCertificate caCertificate() const { return m_caCertificate; }
    QSslCertificate serverCertificate() const { return m_serverCertificate; }
    QSslKey serverKey() const { return m_serverKey; }

    void trustInProcess() const;

private:
    TestCertificateAuthority();
    QSslCertificate m_caCertificate;
    QSslCertificate m_serverCertificate;
    QSslKey m_serverKey;
};
