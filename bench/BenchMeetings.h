#pragma once

#include "app/base/Json.h"

#include <QCoro/QCoroTask>
#include <QString>

class DevServer;

// The host side of a benchmark room on the development server.
namespace BenchMeetings {

// Signs email in (the code read from the server), names it "Host" and keeps
// its token in the settings store; the user record.
QCoro::Task<Json> signInHost(const DevServer *server, QString email);

// A meeting that began a minute ago and runs for an hour, members joining
// as audience, for the signed-in account.
QCoro::Task<Json> createMeeting(QString topic);

} // namespace BenchMeetings
