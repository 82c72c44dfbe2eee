#include "app/base/SettingsStore.h"

#include "app/base/AppError.h"
#include "app/base/Json.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <qt6keychain/keychain.h>

namespace {

QString g_testDirectory;
QString g_testKeyringService;
bool g_testOverride = false;

const QStringList plainKeys = {SettingsStore::apiServerKey, SettingsStore::personalCodesKey,
                               SettingsStore::minutesEmailsKey};

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void requireKnownKey(const QString &key)
{
    if (key != SettingsStore::tokenKey && !plainKeys.contains(key))
        throw AppError(u"unknown settings key: " % key);
}

// Writes the bytes to a temporary file beside the target and renames it over
// the target, so a failure leaves the previous content as it was.
void writeOwnerOnly(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered, so that a short write (disk full, file size limit) shows in
    // write()'s count: buffered, Qt 6.4's commit() renames a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw AppError(u"cannot save settings: " % file.errorString());
    file.setPermissions(ownerOnly);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw AppError(u"cannot save settings: " % file.errorString());
    QFile::setPermissions(path, ownerOnly);
}

struct KeyringResult
{
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Waits for a keyring job. QCoro resumes a signal's waiter through a queued
// call bound to the sender, so the job must outlive its own finished signal:
// it is deleted here, after the wait, never by autoDelete.
QCoro::Task<KeyringResult> runKeyringJob(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    KeyringResult result;
    result.error = job->error();
    result.text = job->errorString();
    if (result.error == QKeychain::NoError) {
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
            result.text = read->textData();
    }
    job->deleteLater();
    co_return result;
}

QCoro::Task<KeyringResult> keyringRead(QString service, QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    return runKeyringJob(job);
}

QCoro::Task<KeyringResult> keyringWrite(QString service, QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(value);
    return runKeyringJob(job);
}

QCoro::Task<KeyringResult> keyringDelete(QString service, QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    return runKeyringJob(job);
}

} // namespace

SettingsStore::SettingsStore(QObject *parent) : QObject(parent) {}

SettingsStore &SettingsStore::instance()
{
    static auto *store = new SettingsStore(QCoreApplication::instance());
    return *store;
}

void SettingsStore::setStorageForTesting(const QString &directory, const QString &keyringService)
{
    g_testOverride = true;
    g_testDirectory = directory;
    g_testKeyringService = keyringService;
    auto &store = instance();
    store.m_state = State::Closed;
    store.m_values.clear();
    store.m_token.reset();
}

QString SettingsStore::storageDirectory()
{
    return g_testOverride ? g_testDirectory
                          : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString SettingsStore::settingsPath() const
{
    return m_directory + QStringLiteral("/settings.json");
}

QString SettingsStore::tokenPath() const
{
    return m_directory + QStringLiteral("/token");
}

QCoro::Task<> SettingsStore::ensureOpen()
{
    if (m_state == State::Open)
        co_return;
    if (m_state == State::Opening) {
        // Someone else is opening the store: wait for the same opening.
        co_await qCoro(this, &SettingsStore::openingEnded);
        if (m_state != State::Open)
            throw AppError(QStringLiteral("cannot open settings"));
        co_return;
    }
    m_state = State::Opening;
    try {
        co_await open();
        m_state = State::Open;
    } catch (...) {
        m_state = State::Closed;
        Q_EMIT openingEnded();
        throw;
    }
    Q_EMIT openingEnded();
}

QCoro::Task<> SettingsStore::open()
{
    m_directory = storageDirectory();
    m_keyringService = g_testOverride ? g_testKeyringService : QStringLiteral("Parlavo");
    if (!QDir().mkpath(m_directory))
        throw AppError(u"cannot open settings: cannot create " % m_directory);
    QFile::setPermissions(m_directory, ownerOnly | QFileDevice::ExeOwner);

    QFile file(settingsPath());
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(u"cannot open settings: " % file.errorString());
        const Json stored = Json::parse(file.readAll().toStdString(), nullptr, false);
        if (!stored.is_object())
            throw AppError(QStringLiteral("cannot open settings: the settings file is damaged"));
        for (const auto &key : plainKeys) {
            if (auto it = stored.find(key.toStdString()); it != stored.end() && it->is_string())
                m_values.insert(key, QString::fromStdString(it->get<std::string>()));
        }
    }

    // The token goes to the keyring when one answers; "not found" is an answer.
    m_useKeyring = false;
    if (!m_keyringService.isEmpty()) {
        const auto probe = co_await keyringRead(m_keyringService, tokenKey);
        m_useKeyring = probe.error == QKeychain::NoError || probe.error == QKeychain::EntryNotFound;
        if (probe.error == QKeychain::NoError)
            m_token = probe.text;
    }
}

QCoro::Task<QString> SettingsStore::readString(QString key)
{
    requireKnownKey(key);
    co_await ensureOpen();
    if (key == tokenKey)
        co_return co_await readToken();
    co_return m_values.value(key);
}

QCoro::Task<> SettingsStore::writeString(QString key, QString value)
{
    requireKnownKey(key);
    co_await ensureOpen();
    if (key == tokenKey) {
        co_await writeToken(value);
        co_return;
    }
    QMap<QString, QString> next = m_values;
    next.insert(key, value);
    writeSettingsFile(next);
    m_values = next;
}

QCoro::Task<QString> SettingsStore::readToken()
{
    if (m_token)
        co_return QString(*m_token); // a copy: QCoro moves from an lvalue co_return
    if (m_useKeyring) {
        m_token = QString();
        co_return QString();
    }
    QFile file(tokenPath());
    if (!file.exists()) {
        m_token = QString();
        co_return QString();
    }
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(u"cannot read settings: " % file.errorString());
    m_token = QString::fromUtf8(file.readAll());
    co_return QString(*m_token);
}

QCoro::Task<> SettingsStore::writeToken(const QString &value)
{
    // The token lives in one place, but an earlier run may have kept it in
    // the other (the keyring answered then and not now, or the other way
    // round). A token left there would sign the user in again after a
    // sign-out on a later run: every write clears the other place too.
    if (m_useKeyring) {
        const auto result = co_await keyringWrite(m_keyringService, tokenKey, value);
        if (result.error != QKeychain::NoError)
            throw AppError(u"cannot save the sign-in token: " % result.text);
        if (QFile::exists(tokenPath()) && !QFile::remove(tokenPath()))
            writeTokenFile(QString());
    } else {
        writeTokenFile(value);
        if (!m_keyringService.isEmpty())
            co_await keyringDelete(m_keyringService, tokenKey); // best effort: no keyring answered
    }
    m_token = value;
}

void SettingsStore::writeSettingsFile(const QMap<QString, QString> &values)
{
    Json object = Json::object();
    for (const auto &key : plainKeys) {
        if (values.contains(key))
            object[key.toStdString()] = values.value(key).toStdString();
    }
    writeOwnerOnly(settingsPath(), QByteArray::fromStdString(object.dump()));
}

void SettingsStore::writeTokenFile(const QString &value)
{
    writeOwnerOnly(tokenPath(), value.toUtf8());
}
