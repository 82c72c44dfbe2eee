#pragma once

#include "room/engine/session/ScreenSourceChooser.h"

#include <QPointer>
#include <QWidget>

class DesktopSources;

// Answers the capture switch's question with the screen picker, pushed as a
// page on the stack that holds the given screen.
class ScreenPickerChooser : public ScreenSourceChooser
{
public:
    ScreenPickerChooser(QWidget *screen, DesktopSources *sources);

    QCoro::Task<std::optional<QString>> chooseSource() override;

private:
    QPointer<QWidget> m_screen;
    QPointer<DesktopSources> m_sources;
};
