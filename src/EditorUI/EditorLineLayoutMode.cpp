/*
 * Converts line layout modes to and from their raw strings, maps the stored preference to a mode,
 * and supplies the texts and symbol name for each mode. Parsing has no string table of its own: it
 * walks the mode list and compares each mode's raw value, so writing and reading cannot drift
 * apart. The switches have no default label, which lets a compiler warn when a new enumerator is
 * left out.
 */
#include "EditorUI/EditorLineLayoutMode.h"

namespace kestrova {

const std::array<EditorLineLayoutMode, 2>& allEditorLineLayoutModes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A mode missing here could not be parsed from its raw value.
    static const std::array<EditorLineLayoutMode, 2> modes{EditorLineLayoutMode::horizontalScroll,
                                                           EditorLineLayoutMode::fullLineWidth};
    return modes;
}

QString rawValue(EditorLineLayoutMode mode)
{
    switch (mode) {
    case EditorLineLayoutMode::horizontalScroll:
        return QStringLiteral("horizontalScroll");
    case EditorLineLayoutMode::fullLineWidth:
        return QStringLiteral("fullLineWidth");
    }
    return {};
}

std::optional<EditorLineLayoutMode> editorLineLayoutModeFromRawValue(const QString& raw)
{
    for (const EditorLineLayoutMode mode : allEditorLineLayoutModes()) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

EditorLineLayoutMode editorLineLayoutMode(EditorLineLayoutPreference preference)
{
    switch (preference) {
    case EditorLineLayoutPreference::horizontalScroll:
        return EditorLineLayoutMode::horizontalScroll;
    case EditorLineLayoutPreference::fullLineWidth:
        return EditorLineLayoutMode::fullLineWidth;
    }
    // Reached only by a value outside the enum, which still gets a usable mode.
    return EditorLineLayoutMode::horizontalScroll;
}

QString shortTitle(EditorLineLayoutMode mode)
{
    switch (mode) {
    case EditorLineLayoutMode::horizontalScroll:
        return QStringLiteral("Scroll X");
    case EditorLineLayoutMode::fullLineWidth:
        return QStringLiteral("Full line");
    }
    return {};
}

QString symbolName(EditorLineLayoutMode mode)
{
    switch (mode) {
    case EditorLineLayoutMode::horizontalScroll:
        return QStringLiteral("arrow.left.and.right");
    case EditorLineLayoutMode::fullLineWidth:
        return QStringLiteral("text.justify.left");
    }
    return {};
}

QString helpText(EditorLineLayoutMode mode)
{
    switch (mode) {
    case EditorLineLayoutMode::horizontalScroll:
        return QStringLiteral("Horizontal text scrolling with a fixed gutter");
    case EditorLineLayoutMode::fullLineWidth:
        return QStringLiteral("Wrap long lines inside the available editor width");
    }
    return {};
}

} // namespace kestrova
