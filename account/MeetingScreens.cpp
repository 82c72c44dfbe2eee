/*
 * Creates pages through replaceable factories, so the code opening a screen needs no knowledge of
 * the class behind it. Each setter stores a function in one shared set, and each create method
 * looks there at the moment of the call, falling back to a RecordPage. A factory installed later
 * therefore affects only pages created after it.
 */
#include "account/MeetingScreens.h"

#include "account/RecordPage.h"

namespace {

struct Factories
{
    MeetingScreens::DetailFactory detail;
    MeetingScreens::CreateFactory create;
    MeetingScreens::RoomFactory room;
    MeetingScreens::SupportFactory support;
};

Factories &factories()
{
    // Built on the first call, so a setter also works when it runs during the static
    // initialisation of another source file.
    static Factories installed;
    return installed;
}

} // namespace

void MeetingScreens::setMeetingDetailFactory(DetailFactory factory)
{
    // Setting an empty function brings the fallback page back, because the create methods test the
    // stored function before calling it.
    factories().detail = std::move(factory);
}

void MeetingScreens::setCreateMeetingFactory(CreateFactory factory)
{
    factories().create = std::move(factory);
}

void MeetingScreens::setRoomFactory(RoomFactory factory)
{
    factories().room = std::move(factory);
}

void MeetingScreens::setSupportChatFactory(SupportFactory factory)
{
    factories().support = std::move(factory);
}

Page *MeetingScreens::createMeetingDetailPage(qint64 meetingId, const Json &user,
                                              bool allowDuplicate)
{
    if (factories().detail)
        return factories().detail(meetingId, user, allowDuplicate);
    Json shown{{"MeetingID", meetingId}, {"AllowDuplicate", allowDuplicate}, {"User", user}};
    return new RecordPage(QStringLiteral("Meeting"), QStringLiteral("会议"), shown);
}

Page *MeetingScreens::createCreateMeetingPage()
{
    if (factories().create)
        return factories().create();
    return new RecordPage(QStringLiteral("Create Meeting"), QStringLiteral("创建会议"), Json::object());
}

Page *MeetingScreens::createRoomPage(const Json &meeting, const Json &user)
{
    if (factories().room)
        return factories().room(meeting, user);
    Json shown{{"Meeting", meeting}, {"User", user}};
    // The topic comes from the record and has no translation, so it serves as the title in both
    // languages.
    return new RecordPage(jsonString(meeting, "Topic"), jsonString(meeting, "Topic"), shown);
}

Page *MeetingScreens::createSupportChatPage()
{
    if (factories().support)
        return factories().support();
    return new RecordPage(QStringLiteral("Support"), QStringLiteral("客服"), Json::object());
}
