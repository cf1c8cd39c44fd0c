#pragma once

#include "EditorUI/EditorTheme.h"

namespace kestrova {

// The classic dark theme: fixed colours for the text, the syntax and the selection; the caret, the
// markers and the folding indicator from the system's colours (see EditorSystemColors.h), resolved
// when the theme is made.
class DarkEditorTheme : public StoredColorsEditorTheme {
public:
    DarkEditorTheme();
    // A classic dark theme with the given colours in place of the defaults.
    explicit DarkEditorTheme(EditorThemePalette colors) : StoredColorsEditorTheme(std::move(colors)) { }

    static EditorThemePalette defaultColors();
};

// The classic light theme: fixed greys for the surfaces, the system's colours for the text, the
// syntax, the caret, the selection and the markers, resolved when the theme is made.
class LightEditorTheme : public StoredColorsEditorTheme {
public:
    LightEditorTheme();
    // A classic light theme with the given colours in place of the defaults.
    explicit LightEditorTheme(EditorThemePalette colors) : StoredColorsEditorTheme(std::move(colors)) { }

    static EditorThemePalette defaultColors();
};

} // namespace kestrova
