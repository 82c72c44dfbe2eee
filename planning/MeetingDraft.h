#pragma once

#include <QDateTime>
#include <QString>

// What the create form holds before it is sent.
struct MeetingDraft
{
    QString topic; // as typed; trimmed when sent
    QDateTime beginAt;
    QDateTime endAt;
    int broadcast = 2; // IsAudienceDefault: 1 at once, 2 after the host allows
    QString brief;     // markdown
    QString recorder;  // as typed; trimmed when sent
    int recurring = 0; // 0 none, 1 daily, 2 weekly, 3 monthly
};
