#include "Kestrova/KestrovaAppMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrova {

bool KestrovaAppMemory::handLargeBlocksBack()
{
#if defined(__GLIBC__)
    return ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(MappedFrom)) == 1;
#else
    // Other C libraries have no such threshold to fix.
    return false;
#endif
}

} // namespace kestrova
