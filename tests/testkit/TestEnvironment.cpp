#include "TestEnvironment.h"

#include "app/base/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace {

// Kept until the process ends, so that a test can still look at the files of
// an earlier store; removed at exit.
std::vector<std::unique_ptr<QTemporaryDir>> &settingsFolders()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> folders;
    return folders;
}

QString &currentKeyringService()
{
    static QString service;
    return service;
}

} // namespace

namespace TestEnvironment {

QString useFreshSettings()
{
    auto &folders = settingsFolders();
    auto folder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/parlavo-test-XXXXXX"));
    if (!folder->isValid())
        qFatal("cannot create a settings folder for the test");
    const QString path = folder->path();
    // A keyring service of its own per process and per fresh store, so that
    // parallel test processes and successive stores never see each other's token.
    const QString service = QStringLiteral("parlavo-test-%1-%2")
                                .arg(QCoreApplication::applicationPid())
                                .arg(folders.size() + 1);
    folders.push_back(std::move(folder));
    currentKeyringService() = service;
    SettingsStore::setStorageForTesting(path, service);
    return path;
}

void reopenSettings()
{
    const auto &folders = settingsFolders();
    if (folders.empty())
        qFatal("reopenSettings() before useFreshSettings()");
    SettingsStore::setStorageForTesting(folders.back()->path(), currentKeyringService());
}

QString screenshotDirectory()
{
    const QString configured = qEnvironmentVariable("PARLAVO_SCREENSHOT_DIR");
    if (!configured.isEmpty() && QDir().mkpath(configured))
        return configured;
    return QDir::tempPath();
}

} // namespace TestEnvironment
