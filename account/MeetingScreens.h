#pragma once

#include "api/Json.h"

#include <functional>

class Page;

// The screens the home page opens but does not own: a meeting's detail page,
// the create form and the meeting room. Their folders install factories at
// start-up; until one is installed, a page that shows the record it was
// given stands in.
class MeetingScreens
{
public:
    using DetailFactory = std::function<Page *(qint64 meetingId, Json user, bool allowDuplicate)>;
    using CreateFactory = std::function<Page *()>;
    using RoomFactory = std::function<Page *(Json meeting, Json user)>;
    using SupportFactory = std::function<Page *()>;

    static void setMeetingDetailFactory(DetailFactory factory);
    static void setCreateMeetingFactory(CreateFactory factory);
    static void setRoomFactory(RoomFactory factory);
    static void setSupportChatFactory(SupportFactory factory);

    // Closes with a duplicated MeetingRecord, or with nothing.
    static Page *createMeetingDetailPage(qint64 meetingId, const Json &user, bool allowDuplicate);
    // Closes with the new MeetingRecord, or with nothing.
    static Page *createCreateMeetingPage();
    // Closes when the user has left the room.
    static Page *createRoomPage(const Json &meeting, const Json &user);
    // The support-chat invitation, reachable from the Account tab on the default server.
    static Page *createSupportChatPage();
};
