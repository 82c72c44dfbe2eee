/*
 * Builds the page for each destination, awaits PageStack::pushFrom, and turns the QVariant that
 * comes back into a typed result. An absent result means the page closed without a value of the
 * expected kind. Rooms and device checks share the one capture source factory held here.
 */
#include "app/AppNavigator.h"

#include "app/widgets/PageStack.h"
#include "planning/CreateMeetingPage.h"
#include "planning/MeetingDetailPage.h"
#include "room/engine/session/DeviceCheck.h"
#include "room/screen/DevicePanel.h"
#include "room/screen/RoomPage.h"

namespace {

// Lets only a JSON object through: an invalid QVariant, an unrelated type or a JSON null or array
// becomes nullopt.
std::optional<Json> recordIn(const QVariant &result)
{
    if (!result.canConvert<Json>() || !result.value<Json>().is_object())
        return std::nullopt;
    return result.value<Json>();
}

} // namespace

AppNavigator::AppNavigator(std::shared_ptr<CaptureSourceFactory> sources)
    : m_sources(std::move(sources))
{
}

QCoro::Task<std::optional<Json>> AppNavigator::openMeetingDetail(QWidget *from, qint64 meetingId,
                                                                 Json user, bool allowDuplicate)
{
    auto *page = new MeetingDetailPage(meetingId, std::move(user), allowDuplicate, *this);
    co_return recordIn(co_await PageStack::pushFrom(from, page));
}

QCoro::Task<std::optional<Json>> AppNavigator::openCreateMeeting(QWidget *from)
{
    co_return recordIn(co_await PageStack::pushFrom(from, new CreateMeetingPage));
}

QCoro::Task<std::optional<QString>> AppNavigator::openRoom(QWidget *from, Json meeting, Json user)
{
    auto *page = new RoomPage(std::move(meeting), std::move(user), m_sources);
    const QVariant minutes = co_await PageStack::pushFrom(from, page);
    // Checks the exact type because toString() would also turn a number or an invalid QVariant
    // into text. An empty QString still counts as a result.
    if (minutes.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return minutes.toString();
}

QCoro::Task<> AppNavigator::openDeviceCheck(QWidget *from)
{
    // Its own capture of the devices every room uses, released when it closes.
    co_await PageStack::pushFrom(from, new DevicePanel(new DeviceCheck(m_sources), true));
}
