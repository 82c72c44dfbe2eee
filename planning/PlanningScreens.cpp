#include "planning/PlanningScreens.h"

#include "account/MeetingScreens.h"
#include "planning/CreateMeetingPage.h"
#include "planning/MeetingDetailPage.h"

void PlanningScreens::install()
{
    MeetingScreens::setMeetingDetailFactory(
        [](qint64 meetingId, Json user, bool allowDuplicate) -> Page * {
            return new MeetingDetailPage(meetingId, std::move(user), allowDuplicate);
        });
    MeetingScreens::setCreateMeetingFactory([]() -> Page * { return new CreateMeetingPage; });
}
