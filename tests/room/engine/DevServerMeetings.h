#pragma once

#include "api/ServerAddress.h"
#include "app/base/Json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class DevServer;
typedef struct _GstElement GstElement;

// What the room tests against the development server do before a room
// starts: sign in by the e-mailed code, name the account, make a meeting
// that is running now, and keep a pipeline's connections on the TURN relay.
// A token goes to the next session through TestKit::useToken.
class DevServerMeetings
{
public:
    static QCoro::Task<QString> signIn(ServerAddress api, const DevServer *server, QString email);
    // Sets the signed-in user's name and returns the user as stored.
    static QCoro::Task<Json> nameAndLoad(QString name);
    // audienceDefault 1: everyone may speak, every microphone is live; 2:
    // guests start in the audience.
    static QCoro::Task<Json> createRunningMeeting(QString topic, int audienceDefault = 1);
    // The host makes a meeting running now and every guest confirms it by
    // its code, one after the other; the last guest's token stays in use.
    static Json runningMeetingWith(const QString &hostToken, const QStringList &guestTokens,
                                   const QString &topic, int audienceDefault = 1);
    // libnice gathers only relay candidates for every connection made in
    // this pipeline from now on, so all media has to pass through the TURN
    // server.
    static void forceRelay(GstElement *pipeline);
};
