#pragma once

#include <QtGlobal>

#include <atomic>
#include <compare>

namespace kestrova {

// A moment in one order kept for the whole program of the keys' moves and the user's requests: a
// request answered later (a diff git reads, a file the palette still ranks) notes the moment it was
// made, and a move of the keys after it has a later one. Taken on any thread; compared only.
struct KestrovaKeysMoment {
    quint64 sequence = 0;

    // The next moment: later than every one taken before.
    static KestrovaKeysMoment now()
    {
        static std::atomic<quint64> last{0};
        return {last.fetch_add(1, std::memory_order_relaxed) + 1};
    }

    auto operator<=>(const KestrovaKeysMoment&) const = default;
};

} // namespace kestrova
