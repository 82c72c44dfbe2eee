/*
 * Installs an Xlib error handler under a once_flag, so concurrent first calls set it once.
 */
#include "room/engine/capture/X11Support.h"

#include <X11/Xlib.h>
#include <mutex>

namespace {

int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

void ignoreX11Errors()
{
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(ignoreXError); });
}
