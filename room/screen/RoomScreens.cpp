/*
 * Hands MeetingScreens a factory that builds a new RoomPage per call, every page sharing the same
 * capture sources pointer.
 */
#include "room/screen/RoomScreens.h"

#include "account/MeetingScreens.h"
#include "room/screen/RoomPage.h"

void RoomScreens::install(std::shared_ptr<CaptureSourceFactory> sources)
{
    MeetingScreens::setRoomFactory([sources](Json meeting, Json user) -> Page * {
        return new RoomPage(std::move(meeting), std::move(user), sources);
    });
}
