#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrova {

// Clusters of combining characters (a base character and the marks joined to it), by id. A
// cluster of up to three characters (the most common) is stored packed in 8 bytes, a longer one
// in 16 bytes of a second list, both in blocks that never move as the table grows; an
// open-addressing hash of 4-byte slots finds them again. Taking a cluster allocates nothing per
// cluster and touches one slot and one entry. The hash is seeded per table, so no program's output
// can choose clusters that collide. When to compact is the grid's decision (TerminalGridTables.cpp);
// a compaction keeps the entries the cells still refer to, in place.
class TerminalClusterTable {
public:
    // As many characters as the parser keeps in one cell.
    static constexpr int MaxChars = 6;
    // Ids are below this.
    static constexpr std::size_t MaxEntries = (std::size_t{1} << 19) - 1;
    static constexpr std::uint32_t NotFound = UINT32_MAX;

    // Up to MaxChars characters of 21 bits, three to a word; 0 ends them.
    struct Entry {
        std::uint64_t words[2] = {};
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The characters of a cluster, to iterate over.
    struct Chars {
        char32_t chars[MaxChars] = {};
        int count = 0;
        const char32_t* begin() const { return chars; }
        const char32_t* end() const { return chars + count; }
        bool empty() const { return count == 0; }
    };

    // Work done so far, counted for tests: slots looked at past the first one of a lookup or a
    // placement, and entries placed in the hash again by a growth or a compaction.
    struct Work {
        std::uint64_t extraProbes = 0;
        std::uint64_t rehashed = 0;
    };

    TerminalClusterTable();

    // The entry for up to `maxChars` characters of `chars` (ended early by 0). A value past the
    // last code point becomes U+FFFD.
    static Entry entryOf(const std::uint32_t* chars, int maxChars);
    static Chars charsOf(const Entry& entry);

    std::uint64_t hashOf(const Entry& entry) const;
    // The id of `entry`, or NotFound.
    std::uint32_t find(const Entry& entry, std::uint64_t hash) const;
    // Adds `entry`, which find did not find, and returns its id; NotFound when MaxEntries are held.
    std::uint32_t add(const Entry& entry, std::uint64_t hash);

    // Sets aside address space for a hash of up to `entries` (no memory is used before the hash
    // grows into it), so that growing touches only the part it adds.
    void expectUpTo(std::size_t entries) { m_slots.reserve(slotCount(entries)); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The characters of cluster `id`; none for an id the table does not hold.
    Chars operator[](std::uint32_t id) const { return id < m_size ? charsOf(entry(id)) : Chars{}; }

    const Work& work() const { return m_work; }

    // Keeps only the entries still referred to, in their order, and renumbers them. `visit(f)` is
    // called twice and is to call `f` with every id the references hold; the second time it is to
    // replace each with what `f` returns (the same id where nothing moved). An id the table never
    // gave becomes NotFound.
    template <typename Visit>
    void compact(Visit&& visit)
    {
        beginCompaction();
        visit([this](std::uint32_t id) {
            if (id < m_size) {
                m_marks[id >> 6] |= std::uint64_t{1} << (id & 63);
            }
            return id;
        });
        moveKeptEntries();
        visit([this](std::uint32_t id) { return id < m_ranks.size() * 64 ? newId(id) : NotFound; });
        finishCompaction();
    }

private:
    static constexpr int BlockShift = 13; // 8192 entries, 64 KiB a block
    static constexpr std::uint32_t BlockMask = (1u << BlockShift) - 1;
    // A slot: the id + 1 (0: empty) in its low bits, bits of the hash above them.
    static constexpr int SlotIdBits = 19;
    static constexpr std::uint32_t SlotIdMask = (1u << SlotIdBits) - 1;

    // A stored cluster: its first word when that holds all of it (bit 63 clear), otherwise
    // LongBit and the index of its entry in m_long.
    static constexpr std::uint64_t LongBit = std::uint64_t{1} << 63;
    std::uint64_t& stored(std::uint32_t id) { return m_blocks[id >> BlockShift][id & BlockMask]; }
    std::uint64_t stored(std::uint32_t id) const { return m_blocks[id >> BlockShift][id & BlockMask]; }
    Entry entry(std::uint32_t id) const
    {
        const std::uint64_t word = stored(id);
        return (word & LongBit) == 0 ? Entry{{word, 0}} : m_long[word & ~LongBit];
    }
    static std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32) & ~SlotIdMask; }

    // Enough slots for `entries` at most half full.
    std::size_t slotCount(std::size_t entries) const;
    // Slots for `entries`, the entries placed in them again.
    void rebuild(std::size_t entries);
    void place(std::uint64_t hash, std::uint32_t id);

    void beginCompaction();
    void moveKeptEntries();
    std::uint32_t newId(std::uint32_t id) const
    {
        const std::uint64_t word = m_marks[id >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (id & 63);
        return (word & bit) == 0 ? NotFound
                                 : m_ranks[id >> 6] + static_cast<std::uint32_t>(__builtin_popcountll(word & (bit - 1)));
    }
    void finishCompaction();

    std::vector<std::unique_ptr<std::uint64_t[]>> m_blocks;
    std::vector<Entry> m_long;
    std::size_t m_size = 0;
    std::vector<std::uint32_t> m_slots;
    std::uint64_t m_mask = 0;
    std::uint64_t m_seed[3] = {};
    // During a compaction: one bit per entry still referred to, and the new id of each word's first.
    std::vector<std::uint64_t> m_marks;
    std::vector<std::uint32_t> m_ranks;
    mutable Work m_work; // (counted by lookups too)
};

} // namespace kestrova
