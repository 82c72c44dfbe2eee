#pragma once

namespace TestKit {

// The number of glibc malloc arenas the process has (malloc_info writes one
// <heap> per arena); -1 when it cannot tell.
int mallocArenas();

} // namespace TestKit
