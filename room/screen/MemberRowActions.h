#pragma once

#include "app/base/Json.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <functional>

class NoticeReporter;
class QObject;
class RoomSession;

// The buttons of one member row in the members panel (the host actions),
// present according to the local participant's role. The code that offers
// them installs a factory; without one, rows carry no buttons. The panel
// draws the buttons itself and calls press when one is pressed.
class MemberRowActions
{
public:
    enum class Group
    {
        Host,
        CoHosts,
        Speakers,
        Audience
    };

    struct Button
    {
        QIcon icon;
        QString tooltip; // also its accessible name
        std::function<void()> press;
    };

    // The row's buttons, in the order they stand. notices: where the
    // actions' failures go, while screen (what owns notices) lives.
    using Factory = std::function<QList<Button>(RoomSession &session, NoticeReporter &notices,
                                                QObject *screen, const Json &member, Group group)>;

    static void setFactory(Factory factory);
    static QList<Button> create(RoomSession &session, NoticeReporter &notices, QObject *screen,
                                const Json &member, Group group);
};
