#pragma once

#include "EditorEngine/MarkdownBlock.h"

#include <QString>

#include <optional>

namespace kestrova {

// Reads a markdown text into its blocks. Line by line, each block kind is tried in a fixed order at
// the first line that is not blank: code fence, table, callout, heading, list, blockquote, and finally
// paragraph, which takes whatever is left. Blank lines belong to no block. A last pass turns a table
// into a database when a "tavik-database" code fence configures it; the fence then disappears.
//
// Never fails, starts no work of its own and keeps no state. The time is linear in the length of the
// text: every line is looked at a bounded number of times, and the database pass finds each fence's
// table through indices built once, not by searching the block list again per fence.
class MarkdownProjectionParser {
public:
    MarkdownProjection parse(const QString& text) const;

    // The configuration written in a database fence's code: "source:" and "primary:" lines (the last of
    // each wins) and view lines "- table", "- board by <column>", "- gallery by <column>" and
    // "- gallery". Other lines are ignored. None when the code names neither a source, a primary nor a
    // view.
    static std::optional<MarkdownDatabaseConfiguration> databaseConfiguration(const QString& code);

    bool operator==(const MarkdownProjectionParser&) const = default;
};

} // namespace kestrova
