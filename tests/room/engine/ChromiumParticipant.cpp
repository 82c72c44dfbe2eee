/*
 * Starts a headless browser on a local page and steers it over a WebSocket that this object
 * serves. start() has to come first: it opens the server, puts its port in the page's URL,
 * launches the process and waits until the page has connected back. After that join() sends the
 * settings down the socket, and onPageMessage() sorts what comes back into errors and the latest
 * report, which remote() reads.
 */
#include "ChromiumParticipant.h"

#include "ChromiumCommandLine.h"
#include "testkit/Wait.h"

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

ChromiumParticipant::ChromiumParticipant()
    : m_control(u"participant control"_s, QWebSocketServer::NonSecureMode)
{
    connect(&m_control, &QWebSocketServer::newConnection, this, [this] {
        QWebSocket *socket = m_control.nextPendingConnection();
        if (!socket)
            return;
        socket->setParent(this);
        m_page = socket;
        connect(socket, &QWebSocket::textMessageReceived, this,
                &ChromiumParticipant::onPageMessage);
    });
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_process, &QProcess::readyRead, this, [this] {
        m_output += m_process.readAll();
        // Keeping half the limit means the buffer is cut about once per further 100000 bytes, not
        // on each read.
        if (m_output.size() > 200000)
            m_output = m_output.right(100000);
    });
}

ChromiumParticipant::~ChromiumParticipant()
{
    // The browser has to be stopped before the members are destroyed, because m_profile goes
    // before m_process and takes the profile directory with it.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString ChromiumParticipant::executable()
{
    return ChromiumCommandLine::executable();
}

bool ChromiumParticipant::start(const QByteArray &serverKeySha256)
{
    const QString page = QFileInfo(QStringLiteral(PARLAVO_PARTICIPANT_PAGE)).absoluteFilePath();
    if (executable().isEmpty() || !QFileInfo::exists(page) || !m_profile.isValid()) {
        m_error = u"Chromium or the participant page is missing"_s;
        return false;
    }
    // With no port given the system picks a free one, so serverPort() is only known after this
    // call.
    if (!m_control.listen(QHostAddress::LocalHost)) {
        m_error = m_control.errorString();
        return false;
    }
    QUrl url = QUrl::fromLocalFile(page);
    QUrlQuery query;
    query.addQueryItem(u"control"_s, u"ws://127.0.0.1:%1"_s.arg(m_control.serverPort()));
    url.setQuery(query);

    QStringList arguments = ChromiumCommandLine::arguments(m_profile.path());
    // The development server's certificate, by its key, and only it.
    arguments.append(u"--ignore-certificate-errors-spki-list="_s +
                     QString::fromLatin1(serverKeySha256));
    arguments.append(url.toString(QUrl::FullyEncoded));
    m_process.start(executable(), arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = u"Chromium did not start: "_s + m_process.errorString();
        return false;
    }
    // m_page is set by the newConnection handler, so events must be processed during this wait.
    // After a timeout the process keeps running until the destructor stops it.
    if (!waitUntil([&] { return m_page && m_page->state() == QAbstractSocket::ConnectedState; },
                   60s)) {
        m_error = u"the participant page did not connect"_s;
        return false;
    }
    return true;
}

void ChromiumParticipant::join(const Json &settings)
{
    if (m_page)
        m_page->sendTextMessage(QString::fromStdString(Json{{"join", settings}}.dump()));
}

Json ChromiumParticipant::remote(const QString &streamId) const
{
    // The key is checked first because operator[] on a const Json must not be given a missing one.
    if (!m_report.is_object() || !m_report.contains("remote"))
        return {};
    const Json &remote = m_report["remote"];
    auto entry = remote.find(streamId.toStdString());
    return entry == remote.end() ? Json() : *entry;
}

QString ChromiumParticipant::log() const
{
    return QString::fromUtf8(m_output.right(4000));
}

// Parsing without exceptions turns bad JSON into a value that is not an object, which is dropped.
// A message with both error and closed is recorded as an error only.
void ChromiumParticipant::onPageMessage(const QString &text)
{
    Json message = Json::parse(text.toStdString(), nullptr, false);
    if (!message.is_object())
        return;
    if (message.contains("error"))
        m_pageErrors.append(QString::fromStdString(message["error"].dump()));
    else if (message.contains("closed"))
        m_pageErrors.append(u"signalling closed: "_s +
                            QString::fromStdString(message["closed"].dump()));
    else
        m_report = std::move(message);
}
