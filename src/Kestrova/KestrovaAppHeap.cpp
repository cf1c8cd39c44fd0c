#include "Kestrova/KestrovaAppHeap.h"

#include <cstdint>
#include <cstdlib>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrova {

namespace {

// The C library's defaults for the two settings changed on the way.
constexpr int kDefaultTopPad = 128 * 1024;
constexpr int kDefaultMmapThreshold = 128 * 1024;

} // namespace

bool KestrovaAppHeap::mapAhead(std::size_t bytes)
{
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const auto page = static_cast<std::uintptr_t>(pageSize > 0 ? pageSize : 4096);
    // Each growth of the heap takes `bytes` more than asked for, and trimming leaves that much.
    if (bytes == 0 || bytes > (std::size_t(1) << 30) || ::mallopt(M_TOP_PAD, static_cast<int>(bytes)) == 0) {
        return false;
    }
    // One block a byte larger than the free space at the top makes the heap grow now (kept off a
    // mapping of its own for the moment); freed, it goes back to that top. The compiler must not
    // drop the pair as unused.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes) * 2);
    const std::size_t top = ::mallinfo2().keepcost;
    void* volatile growth = top < bytes ? std::malloc(top + 1) : nullptr;
    ::mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
    std::free(growth);
    const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (end == static_cast<std::uintptr_t>(-1) || end < bytes) {
        return false;
    }
    const std::uintptr_t start = (end - bytes) & ~(page - 1);
    // Only the page tables are filled in, the memory is neither read nor written, so the heap may
    // be used meanwhile; a range the heap has given back by then makes the call fail harmlessly.
    std::thread([start, end] {
        (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    }).detach();
    return true;
#else
    (void)bytes;
    return false;
#endif
}

void KestrovaAppHeap::settle()
{
#if defined(__GLIBC__)
    ::mallopt(M_TOP_PAD, kDefaultTopPad);
#endif
}

} // namespace kestrova
