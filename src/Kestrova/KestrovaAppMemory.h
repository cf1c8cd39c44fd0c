#pragma once

#include <cstddef>

namespace kestrova {

// How the C library's allocator hands memory back. By default it raises its threshold for mapping
// large blocks to the size of each large block freed (up to 32 MiB) and its threshold for giving
// back the free end of a heap to twice that, so after one large git output has come and gone, the
// heaps of the threads that read git's outputs keep tens of MiB of freed memory for good: trimming
// gives back free blocks inside a heap, not a free end below the raised threshold. Fixing the
// mapping threshold turns that raising off: blocks of that size or more are mapped and given back
// when freed, and a heap's free end is given back past the default trim threshold.
class KestrovaAppMemory {
public:
    static constexpr std::size_t MappedFrom = 256 * 1024;

    // Sets the fixed threshold (glibc; elsewhere nothing), before any other thread starts. True
    // when the allocator took it.
    static bool handLargeBlocksBack();
};

} // namespace kestrova
