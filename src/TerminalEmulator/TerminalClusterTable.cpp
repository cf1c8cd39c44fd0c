/*
 * Packs short runs of characters into fixed-size entries and gives them dense ids, with a
 * linear-probing hash to find an id from its entry. A caller packs with entryOf, hashes with
 * hashOf, tries find and calls add with the same hash only when that fails. Slots hold just an id
 * and some hash bits, so they can be rebuilt from the stored entries at any time. A compaction
 * marks ids, moves the kept entries down, renumbers the references and then rebuilds the slots;
 * until that last step the slots still describe the old ids, so no lookup may come in between.
 */
#include "TerminalEmulator/TerminalClusterTable.h"

#include <algorithm>
#include <atomic>
#include <random>

namespace kestrova {

namespace {

constexpr int CharBits = 21;
constexpr std::uint64_t CharMask = (std::uint64_t{1} << CharBits) - 1;
constexpr std::uint32_t CodepointLimit = 0x110000;
// A power of two, kept so by doubling: m_mask works as count - 1 only then.
constexpr std::size_t MinSlots = 1024;

std::uint64_t mix(std::uint64_t a, std::uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// A seed drawn once per process, told apart per table.
std::uint64_t nextSeed()
{
    static const std::uint64_t processSeed = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    // n + 1 keeps the first factor from being zero, which would make the product zero; the low bit
    // set keeps every seed nonzero.
    return mix(processSeed ^ 0x9E3779B97F4A7C15ull, (n + 1) * 0xD6E8FEB86659FD93ull) | 1;
}

} // namespace

TerminalClusterTable::TerminalClusterTable()
{
    for (std::uint64_t& seed : m_seed) {
        seed = nextSeed();
    }
}

TerminalClusterTable::Entry TerminalClusterTable::entryOf(const std::uint32_t* chars, int maxChars)
{
    Entry entry;
    const int count = std::min(maxChars, MaxChars);
    // A fourth character is the first to reach words[1], so words[1] == 0 means three characters
    // or fewer; find and add rely on this.
    for (int i = 0; i < count && chars[i] != 0; ++i) {
        const std::uint32_t c = chars[i] < CodepointLimit ? chars[i] : 0xFFFD;
        entry.words[i / 3] |= std::uint64_t{c} << (CharBits * (i % 3));
    }
    return entry;
}

TerminalClusterTable::Chars TerminalClusterTable::charsOf(const Entry& entry)
{
    Chars result;
    for (int i = 0; i < MaxChars; ++i) {
        const auto c = static_cast<char32_t>((entry.words[i / 3] >> (CharBits * (i % 3))) & CharMask);
        if (c == 0) {
            break;
        }
        result.chars[result.count++] = c;
    }
    return result;
}

std::uint64_t TerminalClusterTable::hashOf(const Entry& entry) const
{
    return mix(mix(entry.words[0] ^ m_seed[0], entry.words[1] ^ m_seed[1]), m_seed[2]);
}

std::uint32_t TerminalClusterTable::find(const Entry& wanted, std::uint64_t hash) const
{
    // Before the first add there is no slot to index, even with m_mask at 0.
    if (m_slots.empty()) {
        return NotFound;
    }
    const std::uint32_t tag = tagOf(hash);
    // Ends because add leaves at least half the slots empty.
    for (std::uint64_t index = hash & m_mask;; index = (index + 1) & m_mask) {
        const std::uint32_t slot = m_slots[index];
        if (slot == 0) {
            return NotFound;
        }
        if ((slot & ~SlotIdMask) == tag) {
            const std::uint32_t id = (slot & SlotIdMask) - 1;
            const std::uint64_t word = stored(id);
            // A short cluster never equals a long one's word, which has bit 63 set; LongBit is
            // tested before the rest is used as an index.
            if (wanted.words[1] == 0 ? word == wanted.words[0] : (word & LongBit) != 0 && m_long[word & ~LongBit] == wanted) {
                return id;
            }
        }
        ++m_work.extraProbes;
    }
}

std::uint32_t TerminalClusterTable::add(const Entry& value, std::uint64_t hash)
{
    if (m_size >= MaxEntries) {
        return NotFound;
    }
    // With 1024 slots, the 513th entry (1026 > 1024) doubles them to 2048. The new entry is not
    // yet counted, so rebuild skips it and place adds it below.
    if ((m_size + 1) * 2 > m_slots.size()) {
        rebuild(m_size + 1);
    }
    const auto id = static_cast<std::uint32_t>(m_size);
    // Id 8192 is the first to need a second block. Blocks outlive a compaction, so ids given again
    // find theirs present.
    if ((id >> BlockShift) == m_blocks.size()) {
        m_blocks.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(std::size_t{1} << BlockShift));
    }
    if (value.words[1] == 0) {
        stored(id) = value.words[0]; // (three characters of 21 bits leave bit 63 clear)
    } else {
        stored(id) = LongBit | m_long.size();
        m_long.push_back(value);
    }
    ++m_size;
    place(hash, id);
    return id;
}

std::size_t TerminalClusterTable::slotCount(std::size_t entries) const
{
    std::size_t count = std::max(MinSlots, m_slots.size());
    while (count < entries * 2) {
        count *= 2;
    }
    return count;
}

void TerminalClusterTable::rebuild(std::size_t entries)
{
    const std::size_t count = slotCount(entries);
    // (Within the capacity set aside, the slots already in use are cleared in place.)
    m_slots.assign(count, 0);
    m_mask = count - 1;
    for (std::uint32_t id = 0; id < m_size; ++id) {
        place(hashOf(entry(id)), id);
    }
    m_work.rehashed += m_size;
}

void TerminalClusterTable::place(std::uint64_t hash, std::uint32_t id)
{
    std::uint64_t index = hash & m_mask;
    while (m_slots[index] != 0) {
        index = (index + 1) & m_mask;
        ++m_work.extraProbes;
    }
    m_slots[index] = tagOf(hash) | (id + 1);
}

void TerminalClusterTable::beginCompaction()
{
    m_marks.assign((m_size + 63) / 64, 0);
}

void TerminalClusterTable::moveKeptEntries()
{
    m_ranks.resize(m_marks.size());
    std::uint32_t kept = 0;
    std::size_t keptLong = 0;
    for (std::size_t word = 0; word < m_marks.size(); ++word) {
        m_ranks[word] = kept;
        // Clears the lowest set bit each round, so ids come in ascending order: marks 0b1011 move
        // ids 0, 1 and 3 to 0, 1 and 2, and the next word's rank is 3.
        for (std::uint64_t bits = m_marks[word]; bits != 0; bits &= bits - 1) {
            const auto id = static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
            // The entries move down, in order (kept <= id, keptLong <= the index of a long one).
            std::uint64_t value = stored(id);
            if (value & LongBit) {
                m_long[keptLong] = m_long[value & ~LongBit];
                value = LongBit | keptLong++;
            }
            stored(kept++) = value;
        }
    }
    // Old ids may now lie past m_size, so the second visit is bounded by m_ranks instead.
    m_size = kept;
    m_long.resize(keptLong);
}

void TerminalClusterTable::finishCompaction()
{
    m_marks = {};
    m_ranks = {};
    // The slots keep their size: the table fills up again before the next compaction.
    rebuild(m_size);
}

} // namespace kestrova
