#pragma once

// Replaces Xlib's default error handler, which ends the process, with one
// that ignores the error. Windows vanish while they are listed or captured
// (a shared window closed by its user); the call that touched them fails and
// the caller carries on. Process-wide; safe to call more than once.
void ignoreX11Errors();
