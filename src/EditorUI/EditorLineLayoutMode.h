#pragma once

#include "EditorDomain/EditorLineLayoutPreference.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace kestrova {

// How the text view lays out long lines: one row each, scrolled sideways, or wrapped to the
// editor's width. Raw values are the case names, matched exactly; a mode's identity is its raw
// value.
enum class EditorLineLayoutMode { horizontalScroll, fullLineWidth };

// Both modes, in declared order.
const std::array<EditorLineLayoutMode, 2>& allEditorLineLayoutModes();

QString rawValue(EditorLineLayoutMode mode);
std::optional<EditorLineLayoutMode> editorLineLayoutModeFromRawValue(const QString& raw);

inline QString id(EditorLineLayoutMode mode)
{
    return rawValue(mode);
}

// The mode of the same name as the stored preference.
EditorLineLayoutMode editorLineLayoutMode(EditorLineLayoutPreference preference);

// "Scroll X", "Full line".
QString shortTitle(EditorLineLayoutMode mode);
// The name of the symbol image standing for the mode.
QString symbolName(EditorLineLayoutMode mode);
QString helpText(EditorLineLayoutMode mode);

inline size_t qHash(EditorLineLayoutMode mode, size_t seed = 0)
{
    return ::qHash(rawValue(mode), seed);
}

} // namespace kestrova
