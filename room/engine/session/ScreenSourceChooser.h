#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Lets the user pick the screen or window to share. The room screen
// implements it with its source picker; the capture switch only waits for
// the answer.
class ScreenSourceChooser
{
public:
    virtual ~ScreenSourceChooser() = default;
    // The chosen desktop source id, or nothing when the user closed the
    // picker without a choice.
    virtual QCoro::Task<std::optional<QString>> chooseSource() = 0;
};
