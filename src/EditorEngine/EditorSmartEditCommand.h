#pragma once

#include <QHashFunctions>

namespace kestrova {

// The three indentation-aware edits the text view asks for: a new line that keeps (or deepens) the
// indentation, indenting the selected lines and outdenting them. Equality and hashing by case; not
// serialised.
enum class EditorSmartEditCommand { newline, indent, outdent };

inline size_t qHash(EditorSmartEditCommand command, size_t seed = 0)
{
    return ::qHash(static_cast<int>(command), seed);
}

} // namespace kestrova
