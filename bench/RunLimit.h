#pragma once

#include <chrono>

// A benchmark's last resort: whatever hangs (a GStreamer call that never
// returns, a room that never ends), the process ends after its limit with
// exit code 2 and a line on stderr that names it.
class RunLimit
{
public:
    static void giveUpAfter(const char *program, std::chrono::seconds limit);
};
