/*
 * Pushes a ScreenPickerDialog onto the screen's page stack and turns its result into an optional
 * source id.
 */
#include "room/screen/ScreenPickerChooser.h"

#include "app/widgets/PageStack.h"
#include "room/engine/capture/DesktopSources.h"
#include "room/screen/ScreenPickerDialog.h"

ScreenPickerChooser::ScreenPickerChooser(QWidget *screen, DesktopSources *sources)
    : m_screen(screen), m_sources(sources)
{
}

QCoro::Task<std::optional<QString>> ScreenPickerChooser::chooseSource()
{
    PageStack *stack = PageStack::of(m_screen);
    if (!stack)
        co_return std::nullopt; // no screen to show it on: as if closed
    const QVariant result = co_await stack->push(new ScreenPickerDialog(m_sources));
    // A clicked tile finishes the page with its id, so an invalid result means nothing was picked.
    if (!result.isValid())
        co_return std::nullopt;
    co_return std::optional<QString>(result.toString());
}
