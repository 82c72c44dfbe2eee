#pragma once

#include "app/widgets/Navigator.h"
#include "app/widgets/Page.h"
#include "app/widgets/PageStack.h"

#include <QList>
#include <QPointer>
#include <QVariant>

// A page that closes with a given result as soon as it has been drawn.
class ClosingPage : public Page
{
public:
    explicit ClosingPage(QVariant result = {}) : m_result(std::move(result)) {}

protected:
    void onFirstFrame() override { finish(m_result); }

private:
    QVariant m_result;
};

// A navigator for the tests of one screen: records every screen opened and
// hands back what the test scripted. The detail page and the create form
// close at once; the room stays open (a blank page titled after the
// meeting) until the test finishes it, unless roomResult is set.
class ScriptedNavigator : public Navigator
{
public:
    struct Opened
    {
        QString screen; // "detail", "create" or "room"
        qint64 meetingId = 0;
        bool allowDuplicate = false;
        Json record; // the user for "detail", the meeting for "room"
    };

    QList<Opened> opened;
    QList<std::optional<Json>> detailResults; // consumed in order; then nothing
    std::optional<Json> createResult;
    // Set: the room closes at once with these minutes (or with none).
    std::optional<std::optional<QString>> roomResult;
    QPointer<Page> openRoomPage;

    void reset()
    {
        opened.clear();
        detailResults.clear();
        createResult.reset();
        roomResult.reset();
    }

    QCoro::Task<std::optional<Json>> openMeetingDetail(QWidget *from, qint64 meetingId, Json user,
                                                       bool allowDuplicate) override
    {
        opened.append({QStringLiteral("detail"), meetingId, allowDuplicate, user});
        std::optional<Json> result =
            detailResults.isEmpty() ? std::nullopt : detailResults.takeFirst();
        co_await show(from, new ClosingPage);
        co_return result;
    }

    QCoro::Task<std::optional<Json>> openCreateMeeting(QWidget *from) override
    {
        opened.append({QStringLiteral("create"), 0, false, Json()});
        std::optional<Json> result = createResult;
        co_await show(from, new ClosingPage);
        co_return result;
    }

    QCoro::Task<std::optional<QString>> openRoom(QWidget *from, Json meeting, Json user) override
    {
        Q_UNUSED(user);
        opened.append({QStringLiteral("room"), jsonInt(meeting, "ID"), false, meeting});
        if (roomResult) {
            std::optional<QString> minutes = *roomResult;
            co_await show(from, new ClosingPage);
            co_return minutes;
        }
        auto *page = new Page;
        page->setTitle(jsonString(meeting, "Topic"));
        openRoomPage = page;
        co_await show(from, page);
        co_return std::nullopt;
    }

private:
    static QCoro::Task<> show(QWidget *from, Page *page)
    {
        if (PageStack *stack = PageStack::of(from))
            co_await stack->push(page);
        else
            delete page;
    }
};
