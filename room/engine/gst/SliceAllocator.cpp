#include "room/engine/gst/SliceAllocator.h"

#include <cstdlib>
#include <glib.h>
#include <unistd.h>

void SliceAllocator::useMalloc(char **argv)
{
#if defined(__linux__) && !GLIB_CHECK_VERSION(2, 76, 0)
    // Set by whoever started us, or by the restart below.
    if (std::getenv("G_SLICE"))
        return;
    setenv("G_SLICE", "always-malloc", 1);
    execv("/proc/self/exe", argv);
    // Not restarted: the slab allocator stays, nothing else changes.
#else
    (void)argv;
#endif
}
