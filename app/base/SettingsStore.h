#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <optional>

// The little the client remembers between runs. All values are strings; the
// sign-in token lives in the platform keyring (or, when no keyring answers,
// in an owner-only file), the other keys in an owner-only settings file.
// Failures to open or write throw AppError.
class SettingsStore : public QObject
{
    Q_OBJECT
public:
    static inline const QString tokenKey = QStringLiteral("parlavotoken");
    static inline const QString apiServerKey = QStringLiteral("apiserver");
    static inline const QString personalCodesKey = QStringLiteral("personal_meeting_code_list");
    static inline const QString minutesEmailsKey = QStringLiteral("MinutesEmails");

    // The process-wide store, opened on first use.
    static SettingsStore &instance();

    // "" when the key has never been written.
    QCoro::Task<QString> readString(QString key);
    // Completes when the value is safely stored; on failure the previous value stays.
    QCoro::Task<> writeString(QString key, QString value);

    // The folder the store keeps its files in: the user's configuration
    // folder for the app, or the one a test chose.
    static QString storageDirectory();

    // Tests point the store at their own folder and keyring service.
    static void setStorageForTesting(const QString &directory, const QString &keyringService);

Q_SIGNALS:
    // The first opening ended (successfully or not); later callers waited for it.
    void openingEnded();

private:
    explicit SettingsStore(QObject *parent = nullptr);
    QCoro::Task<> ensureOpen();
    QCoro::Task<> open();
    QCoro::Task<QString> readToken();
    QCoro::Task<> writeToken(const QString &value);
    void writeSettingsFile(const QMap<QString, QString> &values);
    void writeTokenFile(const QString &value);
    QString settingsPath() const;
    QString tokenPath() const;

    enum class State
    {
        Closed,
        Opening,
        Open
    };
    State m_state = State::Closed;
    bool m_useKeyring = false;
    QString m_directory;
    QString m_keyringService;
    QMap<QString, QString> m_values; // every key but the token
    std::optional<QString> m_token;  // cached after the first read
};
