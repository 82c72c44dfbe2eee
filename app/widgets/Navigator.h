#pragma once

#include "app/base/Json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QWidget;

// The screens one subsystem opens in another. Each call pushes the screen on
// the page stack that `from` lives in and completes, when the screen closes,
// with what it hands back; with no page stack there, it throws AppError.
// The one implementation that knows every screen is
// the application's; tests give the screens one of their own.
class Navigator
{
public:
    virtual ~Navigator() = default;

    // A meeting's detail page; hands back a meeting duplicated there.
    virtual QCoro::Task<std::optional<Json>> openMeetingDetail(QWidget *from, qint64 meetingId,
                                                               Json user, bool allowDuplicate) = 0;
    // The create form; hands back the meeting it created.
    virtual QCoro::Task<std::optional<Json>> openCreateMeeting(QWidget *from) = 0;
    // The meeting room; hands back the minutes when they were edited in it.
    virtual QCoro::Task<std::optional<QString>> openRoom(QWidget *from, Json meeting,
                                                         Json user) = 0;
    // The device panel as a check before entering a room (camera preview,
    // microphone level, test sound); hands back nothing.
    virtual QCoro::Task<> openDeviceCheck(QWidget *from) = 0;
};
