/*
 * Builds a card with the logo, the version and a column of entries, each made by addEntry from an
 * icon, a label and an action. The website and licence entries open their address directly, while
 * delete-account, privacy and terms go through openForDefaultServer, which first reads the stored
 * server setting. Signing out overwrites the stored token and closes the page with true, which
 * HomePage::openAbout takes as the cue to run start-up again. Both coroutines hold a QPointer to
 * the page, since it may be gone when they resume.
 */
#include "account/AboutPage.h"

#include "BuildConfig.h"
#include "account/ListEntry.h"
#include "api/ServerAddress.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/base/SettingsStore.h"
#include "app/widgets/Card.h"
#include "app/widgets/IconLabel.h"
#include "app/widgets/Icons.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString fromConfig(const char *value)
{
    return QString::fromUtf8(value);
}

} // namespace

AboutPage::AboutPage(QWidget *parent) : Page(parent)
{
    setObjectName(QStringLiteral("aboutPage"));
    setTitle(text(QStringLiteral("About"), QStringLiteral("关于")));

    auto *card = new Card(this);
    auto *layout = card->content();
    layout->setContentsMargins(12, 20, 12, 12);
    layout->setSpacing(2);

    auto *logo = new QLabel(card);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setFixedSize(90, 90);
    logo->setScaledContents(true);
    logo->setPixmap(QPixmap(QStringLiteral(":/images/parlavo_circle.png")));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    auto *version = new QLabel(fromConfig(BuildConfig::version), card);
    version->setObjectName(QStringLiteral("versionText"));
    version->setProperty("muted", true);
    layout->addWidget(version, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    // Built once and captured by copy in the privacy and terms actions, which run after this
    // constructor's locals are gone.
    const QString customServerRead = text(QStringLiteral("No need to read this for custom Server"),
                                          QStringLiteral("自定义 Server 无需再阅读此"));
    addEntry(layout, QStringLiteral("websiteEntry"), QStringLiteral("web"),
             text(QStringLiteral("Website"), QStringLiteral("官网")),
             [] { QDesktopServices::openUrl(QUrl(fromConfig(BuildConfig::websiteUrl))); });
    addEntry(layout, QStringLiteral("licensesEntry"), QStringLiteral("license"),
             QStringLiteral("Open Source Licenses"),
             [] { QDesktopServices::openUrl(QUrl(fromConfig(BuildConfig::licensesUrl))); });
    addEntry(layout, QStringLiteral("deleteAccountEntry"), QStringLiteral("person_off"),
             text(QStringLiteral("Delete Account"), QStringLiteral("删除账号")), [this] {
                 launch(
                     openForDefaultServer(fromConfig(BuildConfig::deleteAccountUrl),
                                          text(QStringLiteral("No need to this for custom Server"),
                                               QStringLiteral("自定义 Server 无需删除"))),
                     this, &notices());
             });
    addEntry(layout, QStringLiteral("privacyEntry"), QStringLiteral("shield"),
             QStringLiteral("Privacy"), [this, customServerRead] {
                 launch(openForDefaultServer(fromConfig(BuildConfig::privacyUrl), customServerRead),
                        this, &notices());
             });
    addEntry(layout, QStringLiteral("termsEntry"), QStringLiteral("description"),
             QStringLiteral("Terms"), [this, customServerRead] {
                 launch(openForDefaultServer(fromConfig(BuildConfig::termsUrl), customServerRead),
                        this, &notices());
             });
    addEntry(layout, QStringLiteral("signOutEntry"), QStringLiteral("logout"),
             text(QStringLiteral("Signout"), QStringLiteral("退出账号")),
             [this] { launch(signOut(), this, &notices()); });

    bodyLayout()->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    bodyLayout()->addStretch(1);
}

// The action is moved into a connection that has the page as its context, so it is dropped when
// the page is destroyed. Entries appear in the order of the calls, below the logo and version.
void AboutPage::addEntry(QVBoxLayout *layout, const QString &name, const QString &icon,
                         const QString &label, std::function<void()> action)
{
    auto *entry = new ListEntry(this);
    entry->setObjectName(name);
    entry->setLeadingIcon(Icons::get(icon));
    entry->setTitle(label);
    auto *chevron = new IconLabel(20, entry);
    chevron->setObjectName(QStringLiteral("chevron"));
    chevron->setIcon(Icons::get(QStringLiteral("chevron_right")));
    // Points the other way in right-to-left layouts.
    chevron->setMirrored(layoutDirection() == Qt::RightToLeft);
    entry->addTrailing(chevron);
    connect(entry, &ListEntry::activated, this, std::move(action));
    layout->addWidget(entry);
}

// Opens the url only when the stored server text equals the default one exactly; otherwise the
// caller's message is shown through the same path as a read failure. Both strings are taken by
// value because the coroutine can be suspended during the read, when the caller's temporaries no
// longer exist.
QCoro::Task<> AboutPage::openForDefaultServer(QString url, QString customServerMessage)
{
    QPointer<AboutPage> self(this);
    QString failure;
    try {
        const QString server =
            co_await SettingsStore::instance().readString(SettingsStore::apiServerKey);
        if (server == ServerAddress::defaultApiServerText()) {
            // This branch uses only the coroutine's own copy of the url, so it needs no check that
            // the page still exists.
            QDesktopServices::openUrl(QUrl(url));
            co_return;
        }
        failure = customServerMessage;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (self)
        launch(notices().showError(failure), this, "showing an error");
}

// Signs out locally by writing over the token; no server call is made here. The page closes only
// after the write has succeeded, so a failed write leaves it open with the error shown.
QCoro::Task<> AboutPage::signOut()
{
    QPointer<AboutPage> self(this);
    QString failure;
    try {
        co_await SettingsStore::instance().writeString(SettingsStore::tokenKey, QString());
        if (self)
            finish(true);
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (self)
        launch(notices().showError(failure), this, "showing an error");
}
