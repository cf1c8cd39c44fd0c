#pragma once

#include "CommandPaletteDomain/CommandPaletteItem.h"
#include "CommandPaletteDomain/CommandPaletteQuery.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace kestrova {

// Ranks palette entries against a query. Stateless; safe to call from any thread.
//
// An entry is scored by its best candidate text (title, subtitle, detail, then each keyword), each
// lower-cased and tried against the lower-cased query in four classes, the first that holds deciding:
//   exact        1000
//   prefix        800 - length of the candidate
//   contains      600 - characters before the first occurrence
//   subsequence   320 - length of the candidate (query characters in order, not adjacent)
// A matching entry never scores below 0. Lengths and comparisons are in user-perceived characters
// (grapheme clusters) under Unicode canonical equivalence.
//
// Candidates made of ASCII (the usual file path or command title) are matched in place without
// copying; only other texts are lower-cased, normalised and split into characters.
struct CommandPaletteRankingService {
    // The entries of the query's mode that match it, best first; equal scores in the shared
    // file-browser order of their titles (localizedStandardCompare), then in their given order.
    // An empty (or all white space) query returns every entry of the mode in the given order.
    QList<CommandPaletteItem> rank(const QList<CommandPaletteItem>& items, const CommandPaletteQuery& query) const;

    // The score of one entry against a query text already normalised by normalizedQueryText, or none
    // when no candidate matches.
    std::optional<qint64> score(const CommandPaletteItem& item, const QString& normalizedQuery) const;

    // The query text without surrounding white space and line breaks, then lower-cased (full Unicode
    // mapping, whatever the locale).
    static QString normalizedQueryText(const QString& text);

    bool operator==(const CommandPaletteRankingService&) const = default;
};

} // namespace kestrova
