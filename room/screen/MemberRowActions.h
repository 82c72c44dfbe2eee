#pragma once

#include "app/base/Json.h"

#include <functional>

class NoticeReporter;
class QWidget;
class RoomSession;

// The buttons of one member row in the members panel (the host actions),
// present according to the local participant's role. The code that offers
// them installs a factory; without one, rows carry no buttons.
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

    // Returns the row's buttons (parented to parent), or nullptr for none.
    // notices: where the actions' failures go.
    using Factory = std::function<QWidget *(RoomSession &session, NoticeReporter &notices,
                                            const Json &member, Group group, QWidget *parent)>;

    static void setFactory(Factory factory);
    static QWidget *create(RoomSession &session, NoticeReporter &notices, const Json &member,
                           Group group, QWidget *parent);
};
