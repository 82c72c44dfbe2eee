#pragma once

// GLib before 2.76 hands out its small blocks (list and hash table nodes,
// and GStreamer's buffers, events, queries and caps) from a slab allocator
// of its own, with per-thread magazines that a thread leaves in a shared
// depot when it ends. It keeps what it has taken and gives a slab back only
// once every block in it is free: after the first room 2.7 MB of the heap
// in use was its, and with every visit's streaming threads it kept more
// (in a twelve-member soak the UI thread's part alone grew from 1.9 to
// 3.3 MB in 40 visits; with malloc it stayed at 1.2 to 1.5 MB). GLib reads its
// choice (G_SLICE) once, as it loads, before main(): the process is started
// again with G_SLICE=always-malloc, which GLib 2.76 and later use anyway.
class SliceAllocator
{
public:
    // At the very start of main(), before any thread: restarts the process
    // with the same arguments unless G_SLICE is already set, or GLib needs
    // no setting. Returns when no restart is needed or the restart failed.
    static void useMalloc(char **argv);
};
