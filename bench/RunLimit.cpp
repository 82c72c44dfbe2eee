/*
 * Ends the process from a detached thread that sleeps through the limit, whatever the other
 * threads are doing.
 */
#include "RunLimit.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

void RunLimit::giveUpAfter(const char *program, std::chrono::seconds limit)
{
    std::thread([program, limit] {
        std::this_thread::sleep_for(limit);
        std::fprintf(stderr, "%s: not finished after %lld s, giving up\n", program,
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        // Skips destructors and exit handlers, which might themselves hang.
        std::_Exit(2);
    }).detach();
}
