#pragma once

#include "app/base/Json.h"
#include "app/base/SettingsStore.h"
#include "app/widgets/Page.h"
#include "app/widgets/PageStack.h"
#include "testkit/TestHttpsServer.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

// Shared by the account screens' tests: a window with a page stack, the
// settings store, the dialogs, and the server's records.
namespace Fixture {

inline QString path(const char *operation)
{
    return QStringLiteral("/parlavo/http/") + QLatin1String(operation);
}

inline void writeSetting(const QString &key, const QString &value)
{
    QCoro::waitFor(SettingsStore::instance().writeString(key, value));
}

inline QString readSetting(const QString &key)
{
    return QCoro::waitFor(SettingsStore::instance().readString(key));
}

inline void useLanguage(bool chinese)
{
    QLocale::setDefault(chinese ? QLocale(QLocale::Chinese, QLocale::China)
                                : QLocale(QLocale::English, QLocale::UnitedStates));
}

inline QDialog *openDialog(const QString &objectName)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (dialog && dialog->objectName() == objectName && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

inline QString errorMessage()
{
    QDialog *dialog = openDialog(QStringLiteral("errorDialog"));
    return dialog ? dialog->findChild<QLabel *>(QStringLiteral("errorMessage"))->text() : QString();
}

inline void closeErrorDialog()
{
    if (QDialog *dialog = openDialog(QStringLiteral("errorDialog")))
        QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("closeButton")),
                          Qt::LeftButton);
}

inline void closeAllDialogs()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
            dialog->reject();
    }
    QTest::qWait(0);
}

inline QByteArray userJson(qint64 id, const QString &name, const QString &uuid,
                           const QString &email = QStringLiteral("ada@example.com"))
{
    Json user{{"ID", id},
              {"Email", toStd(email)},
              {"Name", toStd(name)},
              {"UUID", toStd(uuid)},
              {"SFU", ""},
              {"TURN", ""}};
    return QByteArray::fromStdString(user.dump());
}

inline Json meeting(qint64 id, const QString &topic, qint64 beginAt, qint64 endAt,
                    int recurring = 0)
{
    return Json{{"ID", id},
                {"UserID", 7},
                {"MinutesUserID", 7},
                {"IsAudienceDefault", 2},
                {"Topic", toStd(topic)},
                {"Description", ""},
                {"Minutes", ""},
                {"Code", "abc"},
                {"SFU", ""},
                {"TURN", ""},
                {"BeginAt", beginAt},
                {"EndAt", endAt},
                {"Recurring", recurring}};
}

// Meetings with IDs from `firstId` downwards, one hour each.
inline QByteArray meetingPage(qint64 firstId, int count)
{
    Json page = Json::array();
    for (int i = 0; i < count; ++i) {
        const qint64 id = firstId - i;
        page.push_back(meeting(id, QStringLiteral("Meeting %1").arg(id), 1750000000 + id * 3600,
                               1750000000 + id * 3600 + 1800));
    }
    return QByteArray::fromStdString(page.dump());
}

// A server whose meeting list is one page: the first request gets it, any
// request for a further page an empty one, as the real server answers.
inline void serveOnePageOfMeetings(TestHttpsServer &server, const QByteArray &page)
{
    server.handle(path("GetMeetingList"), [page](const RecordedRequest &request) {
        return ScriptedReply::json(request.queryValue(QStringLiteral("LastMeetingID")).isEmpty()
                                       ? page
                                       : QByteArray("[]"));
    });
}

// A top-level window holding a page stack with a blank root page.
class Window : public QWidget
{
public:
    explicit Window(Page *root = nullptr) : m_stack(new PageStack(this))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_stack);
        m_stack->setRoot(root ? root : new Page(m_stack));
        resize(720, 640);
    }

    PageStack *stack() const { return m_stack; }
    Page *top() const { return m_stack->topPage(); }
    template <typename T> T *topAs() const { return qobject_cast<T *>(top()); }

private:
    PageStack *m_stack;
};

template <typename T> T *child(QWidget *parent, const char *name)
{
    return parent ? parent->findChild<T *>(QLatin1String(name)) : nullptr;
}

} // namespace Fixture
