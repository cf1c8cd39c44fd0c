#include "Kestrova/KestrovaAppMemory.h"

#include <malloc.h>

namespace kestrova {

bool KestrovaAppMemory::handLargeBlocksBack()
{
    return ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(MappedFrom)) == 1;
}

} // namespace kestrova
