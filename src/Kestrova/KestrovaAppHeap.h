#pragma once

#include <cstddef>

namespace kestrova {

// Building and drawing the first window fills the heap a page at a time, and each page's first
// touch is a fault (a costly one on a virtual machine). mapAhead grows the heap by the launch's
// usual need in one step and has a thread of its own map those pages in while the program goes on,
// so the main thread finds them there; settle() returns the heap to its usual growth and trimming
// once the window is up.
class KestrovaAppHeap {
public:
    // What a launch to the first prompt adds to the heap, a little under.
    static constexpr std::size_t kLaunchBytes = std::size_t(1536) * 1024;

    // False where the C library or the kernel cannot do it; nothing changes then.
    static bool mapAhead(std::size_t bytes = kLaunchBytes);
    static void settle();
};

} // namespace kestrova
