#pragma once

#include "app/widgets/Navigator.h"
#include "app/widgets/Page.h"
#include "app/widgets/PageStack.h"

#include <QList>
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
// hands back what the test scripted. The detail page, the create form and
// the device check close at once; the room stays open (a blank page titled after the
// meeting) until the test closes it, unless roomStaysOpen is false.
class ScriptedNavigator : public Navigator
{
public:
    struct Opened
    {
        QString screen; // "detail", "create", "room" or "devices"
        qint64 meetingId = 0;
        bool allowDuplicate = false;
        Json record; // the user for "detail", the meeting for "room"
    };

    QList<Opened> opened;
    QList<std::optional<Json>> detailResults; // consumed in order; then nothing
    std::optional<Json> createResult;
    bool roomStaysOpen = true;
    std::optional<QString> roomMinutes; // what a room that closes at once hands back

    void reset() { *this = ScriptedNavigator(); }

    QCoro::Task<std::optional<Json>> openMeetingDetail(QWidget *from, qint64 meetingId, Json user,
                                                       bool allowDuplicate) override
    {
        opened.append({QStringLiteral("detail"), meetingId, allowDuplicate, user});
        std::optional<Json> result =
            detailResults.isEmpty() ? std::nullopt : detailResults.takeFirst();
        co_await PageStack::pushFrom(from, new ClosingPage);
        co_return result;
    }

    QCoro::Task<std::optional<Json>> openCreateMeeting(QWidget *from) override
    {
        opened.append({QStringLiteral("create"), 0, false, Json()});
        std::optional<Json> result = createResult;
        co_await PageStack::pushFrom(from, new ClosingPage);
        co_return result;
    }

    QCoro::Task<std::optional<QString>> openRoom(QWidget *from, Json meeting, Json user) override
    {
        Q_UNUSED(user);
        opened.append({QStringLiteral("room"), jsonInt(meeting, "ID"), false, meeting});
        if (!roomStaysOpen) {
            std::optional<QString> minutes = roomMinutes;
            co_await PageStack::pushFrom(from, new ClosingPage);
            co_return minutes;
        }
        auto *page = new Page;
        page->setTitle(jsonString(meeting, "Topic"));
        co_await PageStack::pushFrom(from, page);
        co_return std::nullopt;
    }

    QCoro::Task<> openDeviceCheck(QWidget *from) override
    {
        opened.append({QStringLiteral("devices"), 0, false, Json()});
        co_await PageStack::pushFrom(from, new ClosingPage);
    }
};
