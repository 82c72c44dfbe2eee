#include "app/base/SettingsStore.h"

#include "app/base/AppError.h"
#include "testkit/PendingCall.h"
#include "testkit/TestEnvironment.h"
#include "testkit/TestSettings.h"
#include "testkit/Wait.h"

#include <QDirIterator>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/resource.h>

using namespace TestKit;
using namespace Qt::StringLiterals;

namespace {

const QStringList allKeys = {SettingsStore::tokenKey, SettingsStore::apiServerKey,
                             SettingsStore::personalCodesKey, SettingsStore::minutesEmailsKey};

// Makes every write to a regular file longer than one byte fail (EFBIG) while
// it lives. Unlike a read-only folder this also holds for root, who ignores
// file permissions.
class FileSizeLimit
{
public:
    FileSizeLimit()
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = m_previous;
        tiny.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

int fileCount(const QString &folder);

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SettingsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { m_folder = TestEnvironment::useFreshSettings(); }
    QString m_folder;
};

TEST_F(SettingsStoreTest, FreshStoreReadsEmptyForEveryKey)
{
    for (const QString &key : allKeys)
        EXPECT_EQ(readSetting(key), QString()) << key.toStdString();
}

TEST_F(SettingsStoreTest, ValuesRoundTripWithinTheProcessAndAfterReopening)
{
    const QList<QPair<QString, QString>> values = {
        {SettingsStore::tokenKey, u"0a1b2c3d4e5f"_s},
        {SettingsStore::apiServerKey, u"api.example.test:8443"_s},
        {SettingsStore::personalCodesKey,
         u"[{\"Name\":\"王 \\\"小\\\" = ; #\",\"Code\":\"12-ab\"},{\"Name\":\"\",\"Code\":\"3-c\"}]"_s},
        {SettingsStore::minutesEmailsKey, u"[\"a@b.test\",\"line\\nbreak@c.test\"]"_s},
    };
    for (const auto &[key, value] : values)
        writeSetting(key, value);
    for (int round = 0; round < 2; ++round) { // a read must not use up the value it returns
        for (const auto &[key, value] : values)
            EXPECT_EQ(readSetting(key), value) << "same process: " << key.toStdString();
    }

    // A new run opens the store from disk; both reads wait for the same opening.
    TestEnvironment::reopenSettings();
    QList<std::shared_ptr<PendingCall<QString>>> reads;
    for (const auto &pair : values)
        reads << std::make_shared<PendingCall<QString>>(
            SettingsStore::instance().readString(pair.first));
    ASSERT_TRUE(waitUntil([&reads] {
        return std::all_of(reads.begin(), reads.end(),
                           [](const auto &read) { return read->finished(); });
    }));
    for (qsizetype i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(reads[i]->succeeded()) << reads[i]->errorText().toStdString();
        EXPECT_EQ(reads[i]->value(), values[i].second)
            << "reopened: " << values[i].first.toStdString();
    }

    // Clearing writes "", which reads back as "" after a reopening too.
    writeSetting(SettingsStore::tokenKey, QString());
    TestEnvironment::reopenSettings();
    EXPECT_EQ(readSetting(SettingsStore::tokenKey), QString());
    EXPECT_EQ(readSetting(SettingsStore::apiServerKey), u"api.example.test:8443"_s);
}

TEST_F(SettingsStoreTest, EveryFileIsOwnerOnly)
{
    for (const QString &key : allKeys)
        writeSetting(key, u"[\"value\"]"_s);
    writeSetting(SettingsStore::apiServerKey, u"h:1"_s); // a rewrite replaces the file

    int files = 0;
    QDirIterator it(m_folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        ++files;
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::WriteOther | QFileDevice::ExeOther;
        EXPECT_FALSE(file.permissions() & others) << file.filePath().toStdString();
    }
    EXPECT_GT(files, 0);
}

// A token stored in the file by a run without a keyring must not outlive a
// sign-out made on a later run that has one (and the other way round), or
// the next run would be signed in again.
TEST_F(SettingsStoreTest, ClearingTheTokenClearsItInBothPlaces)
{
    // A run without a keyring keeps the token in the file.
    SettingsStore::setStorageForTesting(m_folder, QString());
    writeSetting(SettingsStore::tokenKey, u"from-the-file-run"_s);
    ASSERT_TRUE(QFileInfo::exists(m_folder + u"/token"_s));

    // A later run with a keyring signs out.
    TestEnvironment::reopenSettings();
    const int filesBefore = fileCount(m_folder);
    writeSetting(SettingsStore::tokenKey, u"probe"_s);
    if (fileCount(m_folder) > filesBefore || readFile(m_folder + u"/token"_s) == "probe")
        GTEST_SKIP() << "no keyring answers here: the token has one place only";
    writeSetting(SettingsStore::tokenKey, QString());

    // Whichever place a later run reads, the token is gone.
    SettingsStore::setStorageForTesting(m_folder, QString());
    EXPECT_EQ(readSetting(SettingsStore::tokenKey), QString());
    TestEnvironment::reopenSettings();
    EXPECT_EQ(readSetting(SettingsStore::tokenKey), QString());
}

int fileCount(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::Files | QDir::Hidden).size());
}

TEST_F(SettingsStoreTest, FailedWriteIsReportedAndKeepsThePreviousValue)
{
    for (const QString &key : {SettingsStore::apiServerKey, SettingsStore::tokenKey}) {
        SCOPED_TRACE(key.toStdString());
        const int filesBefore = fileCount(m_folder);
        writeSetting(key, u"old"_s);
        if (key == SettingsStore::tokenKey && fileCount(m_folder) == filesBefore) {
            std::cout << "the token went to a keyring; its failure is not simulated here\n";
            continue;
        }
        {
            FileSizeLimit limit;
            EXPECT_THROW(writeSetting(key, u"a much longer new value"_s), AppError);
        }
        EXPECT_EQ(readSetting(key), u"old"_s);
        TestEnvironment::reopenSettings();
        EXPECT_EQ(readSetting(key), u"old"_s) << "the file on disk is intact";
    }
}

} // namespace
