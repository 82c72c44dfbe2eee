/*
 * Counts the arenas by having glibc write its XML report into memory and counting the heap
 * elements.
 */
#include "testkit/MallocArenas.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace TestKit {

int mallocArenas()
{
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    if (!stream)
        return -1;
    malloc_info(0, stream);
    // Closing flushes the stream; text and size are final from here.
    std::fclose(stream);
    const int arenas = int(QByteArray(text, qsizetype(size)).count("<heap nr="));
    std::free(text);
    return arenas;
}

} // namespace TestKit
