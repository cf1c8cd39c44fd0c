// The grid's tables of values too large for a cell: clusters of combining characters, and the
// extras (hyperlink, underline colour) with the hyperlink addresses behind them. Cells refer to
// entries by id; a compaction visits every cell to find the entries still referred to, drops the
// rest and renumbers. Each table runs a compaction only when what was added since the last one
// outweighs the cells it visits, so a program's output can make no table cost more than constant
// amortised work per entry, and each table has a bound on its size.

#include "TerminalEmulator/TerminalGrid.h"

namespace kestrova {

namespace {

// A compaction may visit this many cells per entry (or byte of output, for the extras) added since
// the last one.
constexpr std::size_t CellsPerEntry = 8;
// A table of clusters this large sets aside the address space for its largest hash.
constexpr std::size_t ClusterTableReserveFrom = 4096;
// What a new extras entry weighs against the cells: about the bytes of the sequence that made it.
constexpr std::size_t ExtrasEntryWeight = 16;

std::uint64_t extrasKey(const TerminalGrid::CellExtras& extras)
{
    const TerminalColor& color = extras.underlineColor;
    return (std::uint64_t{extras.hyperlink} << 32) | (std::uint64_t{static_cast<std::uint8_t>(color.kind)} << 24)
        | (std::uint64_t{color.red} << 16) | (std::uint64_t{color.green} << 8) | color.blue;
}

static_assert(TerminalGrid::MaxClusterTable <= TerminalClusterTable::MaxEntries, "cluster ids fit the table's slots");

char32_t baseOf(const TerminalClusterTable::Entry& entry)
{
    return TerminalClusterTable::charsOf(entry).chars[0];
}

} // namespace

char32_t TerminalGrid::intern(const uint32_t* chars, int maxChars)
{
    const TerminalClusterTable::Entry entry = TerminalClusterTable::entryOf(chars, maxChars);
    const std::uint64_t hash = clusters.hashOf(entry);
    if (const std::uint32_t id = clusters.find(entry, hash); id != TerminalClusterTable::NotFound) {
        return TerminalCell::ClusterBit | id;
    }
    ++clustersSinceCompaction;
    if (clusters.size() >= clusterLimit) {
        const std::size_t cells = cellCount();
        if (clustersSinceCompaction * CellsPerEntry >= cells + clusters.size()) {
            compactClusters();
            // Room for at least as many new clusters as are kept, and for enough of them to pay for
            // the next compaction's visit of every cell.
            const std::size_t live = clusters.size();
            clusterLimit = std::min(MaxClusterTable, live + std::max({MinClusterTable, live, cells / 4}));
        } else if (clusterLimit < MaxClusterTable) {
            // Too little came since the last compaction to pay for one over this many cells: the
            // table grows instead, up to its bound.
            clusterLimit = std::min(MaxClusterTable, clusterLimit + std::max(clusterLimit, cells / 4));
        }
        if (clusters.size() >= clusterLimit) {
            return baseOf(entry); // every entry is still shown: the base character alone
        }
    } else if (clusters.size() == ClusterTableReserveFrom) {
        clusters.expectUpTo(MaxClusterTable); // a program writing many
    }
    const std::uint32_t id = clusters.add(entry, hash);
    return id == TerminalClusterTable::NotFound ? baseOf(entry) : TerminalCell::ClusterBit | id;
}

void TerminalGrid::compactClusters()
{
    terminalTableWork.clusterCompactions.fetch_add(1, std::memory_order_relaxed);
    clustersSinceCompaction = 0;
    std::size_t visited = 0;
    clusters.compact([&](auto&& renumber) {
        forEachLine([&](GridLine& line) {
            visited += line.cells.size();
            for (TerminalCell& cell : line.cells) {
                if (cell.isCluster()) {
                    const std::uint32_t id = cell.codepoint & ~TerminalCell::ClusterBit;
                    const std::uint32_t renumbered = renumber(id);
                    if (renumbered != id) {
                        cell.codepoint = TerminalCell::ClusterBit | renumbered;
                    }
                }
            }
        });
    });
    terminalTableWork.clusterCellsVisited.fetch_add(visited, std::memory_order_relaxed);
}

std::uint16_t TerminalGrid::internHyperlink(const QByteArray& uri)
{
    if (uri.isEmpty() || uri.size() > MaxHyperlinkBytes) {
        return 0;
    }
    if (const auto it = hyperlinkIds.constFind(uri); it != hyperlinkIds.constEnd()) {
        return it.value();
    }
    extrasCredit += static_cast<std::size_t>(uri.size());
    if (hyperlinks.size() >= 0xFFFF || hyperlinkBytes + uri.size() > HyperlinkBudgetBytes) {
        compactExtras();
        if (hyperlinks.size() >= 0xFFFF || hyperlinkBytes + uri.size() > HyperlinkBudgetBytes) {
            return 0;
        }
    }
    hyperlinks.push_back(uri);
    hyperlinkBytes += uri.size();
    const auto id = static_cast<std::uint16_t>(hyperlinks.size());
    hyperlinkIds.insert(uri, id);
    return id;
}

std::uint16_t TerminalGrid::internExtras(CellExtras value)
{
    if (value == CellExtras{}) {
        return 0;
    }
    if (const auto it = extrasIds.find(extrasKey(value)); it != extrasIds.end()) {
        return it->second;
    }
    extrasCredit += ExtrasEntryWeight;
    if (extras.size() >= 0xFFFF) {
        // The value's own hyperlink id is renumbered with the table's.
        if (!compactExtras(&value.hyperlink) || extras.size() >= 0xFFFF) {
            return 0;
        }
        if (const auto it = extrasIds.find(extrasKey(value)); it != extrasIds.end()) {
            return it->second;
        }
    }
    extras.push_back(value);
    const auto id = static_cast<std::uint16_t>(extras.size());
    extrasIds.emplace(extrasKey(value), id);
    return id;
}

bool TerminalGrid::compactExtras(std::uint16_t* link)
{
    if (extras.empty() && hyperlinks.empty()) {
        return false;
    }
    const std::size_t cells = cellCount();
    if (extrasCredit * CellsPerEntry < cells + extras.size() + hyperlinks.size()) {
        return false;
    }
    terminalTableWork.extrasCompactions.fetch_add(1, std::memory_order_relaxed);
    terminalTableWork.extrasCellsVisited.fetch_add(2 * cells, std::memory_order_relaxed);
    extrasCredit = 0;

    // Which extras are in use, and through them which addresses.
    std::vector<std::uint16_t> extrasMap(extras.size() + 1, 0);
    std::vector<std::uint16_t> linkMap(hyperlinks.size() + 1, 0);
    const auto markExtras = [&](std::uint16_t id) {
        if (id != 0 && id < extrasMap.size()) {
            extrasMap[id] = 1;
        }
    };
    forEachLine([&](GridLine& line) {
        for (const TerminalCell& cell : line.cells) {
            markExtras(cell.extras);
        }
    });
    for (std::uint16_t* root : extrasRoots) {
        markExtras(*root);
    }
    if (link != nullptr && *link != 0 && *link < linkMap.size()) {
        linkMap[*link] = 1;
    }
    for (std::size_t id = 1; id < extrasMap.size(); ++id) {
        if (extrasMap[id] != 0 && extras[id - 1].hyperlink < linkMap.size()) {
            linkMap[extras[id - 1].hyperlink] = 1;
        }
    }
    linkMap[0] = 0;

    // New ids, in the old order.
    std::vector<QByteArray> keptLinks;
    hyperlinkIds.clear();
    hyperlinkBytes = 0;
    for (std::size_t id = 1; id < linkMap.size(); ++id) {
        if (linkMap[id] != 0) {
            keptLinks.push_back(std::move(hyperlinks[id - 1]));
            linkMap[id] = static_cast<std::uint16_t>(keptLinks.size());
            hyperlinkIds.insert(keptLinks.back(), linkMap[id]);
            hyperlinkBytes += keptLinks.back().size();
        }
    }
    hyperlinks = std::move(keptLinks);
    std::vector<CellExtras> keptExtras;
    extrasIds.clear();
    for (std::size_t id = 1; id < extrasMap.size(); ++id) {
        if (extrasMap[id] != 0) {
            CellExtras value = extras[id - 1];
            value.hyperlink = value.hyperlink < linkMap.size() ? linkMap[value.hyperlink] : 0;
            keptExtras.push_back(value);
            extrasMap[id] = static_cast<std::uint16_t>(keptExtras.size());
            extrasIds.emplace(extrasKey(value), extrasMap[id]);
        }
    }
    extras = std::move(keptExtras);

    const auto remapExtras = [&](std::uint16_t& id) { id = id < extrasMap.size() ? extrasMap[id] : 0; };
    forEachLine([&](GridLine& line) {
        for (TerminalCell& cell : line.cells) {
            if (cell.extras != 0) {
                remapExtras(cell.extras);
            }
        }
    });
    for (std::uint16_t* root : extrasRoots) {
        remapExtras(*root);
    }
    if (link != nullptr) {
        *link = *link < linkMap.size() ? linkMap[*link] : 0;
    }
    return true;
}

} // namespace kestrova
