#pragma once

#include <QColor>

namespace kestrova {

// The seventeen colours of an editor theme, in the order of the theme's roles.
struct EditorThemePalette {
    QColor editorBackground;     // the text area's background
    QColor gutterBackground;     // the gutter's background
    QColor currentLineHighlight; // the band behind the caret's line
    QColor textForeground;       // ordinary text
    QColor lineNumberColor;      // line numbers in the gutter
    QColor commentColor;
    QColor keywordColor;
    QColor stringColor;
    QColor numberColor;
    QColor functionColor;
    QColor typeColor;
    QColor insertionPointColor; // the caret
    QColor selectionColor;      // the selection background
    QColor breakpointColor;
    QColor diagnosticErrorColor;
    QColor diagnosticWarningColor;
    QColor foldingIndicatorColor;

    bool operator==(const EditorThemePalette&) const = default;

    // The named palettes, each built once per process on first use (thread-safe); every call
    // returns a copy of the same colours.
    static EditorThemePalette tokyoNight();
    static EditorThemePalette catppuccinMocha();
    static EditorThemePalette githubLight();
    static EditorThemePalette solarizedLight();
};

} // namespace kestrova
