#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <optional>

// Strings of editor values compare as Unicode text: a precomposed "é" equals "e" followed by a
// combining acute accent, and both hash alike. Values keep the text they were given; only comparison
// and hashing look at the canonical (NFC) form.

namespace kestrova::editor {

QString canonicalText(const QString& text);

bool textEqual(const QString& left, const QString& right);

size_t textHash(const QString& text, size_t seed = 0);

// Absent equals only absent; present texts compare as Unicode text.
inline bool textEqual(const std::optional<QString>& left, const std::optional<QString>& right)
{
    return left.has_value() == right.has_value() && (!left || textEqual(*left, *right));
}

inline size_t hashCombine(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace kestrova::editor
