/*
 * Builds the ready-made colour sets and reads a theme's colours back into the same structure. The
 * named sets and the snapshot taken by `colors()` are filled by position, in the order in which
 * the header declares the fields. Since the fields share one type, two swapped entries would still
 * compile and show up only as wrong colours on screen. A field added to the structure therefore
 * needs an entry at the same place in the four sets and in `colors()`.
 */
#include "EditorUI/EditorThemePalette.h"

#include "EditorUI/EditorTheme.h"

namespace kestrova {

namespace {

// Components run from 0 to 1, and alpha 1 is opaque. The casts spell out the narrowing from double
// to the float that QColor takes.
QColor rgb(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

} // namespace

// Function-local statics: built once on first use, thread-safe by the language.
EditorThemePalette EditorThemePalette::tokyoNight()
{
    // The rows read background, gutter, current line; text, line number, comment; keyword, string,
    // number; function, type, caret; selection, breakpoint, error; warning, folding.
    static const EditorThemePalette palette{
        rgb(0.095, 0.106, 0.176, 1),   rgb(0.073, 0.082, 0.135, 1), rgb(0.169, 0.196, 0.318, 0.55),
        rgb(0.753, 0.792, 0.961, 1),   rgb(0.353, 0.396, 0.596, 0.9), rgb(0.337, 0.373, 0.533, 1),
        rgb(0.733, 0.604, 0.969, 1),   rgb(0.62, 0.824, 0.545, 1),   rgb(1, 0.62, 0.478, 1),
        rgb(0.478, 0.678, 0.996, 1),   rgb(0.49, 0.808, 0.937, 1),   rgb(0.478, 0.678, 0.996, 1),
        rgb(0.196, 0.29, 0.529, 0.82), rgb(0.969, 0.463, 0.557, 1), rgb(0.969, 0.463, 0.557, 1),
        rgb(0.878, 0.686, 0.412, 1),   rgb(0.529, 0.584, 0.824, 0.82),
    };
    return palette;
}

EditorThemePalette EditorThemePalette::catppuccinMocha()
{
    // Line numbers and comments share one colour here and differ in alpha alone, 0.9 against 1.
    static const EditorThemePalette palette{
        rgb(0.118, 0.11, 0.161, 1),   rgb(0.094, 0.086, 0.125, 1),  rgb(0.302, 0.275, 0.4, 0.45),
        rgb(0.804, 0.839, 0.957, 1),  rgb(0.431, 0.455, 0.596, 0.9), rgb(0.431, 0.455, 0.596, 1),
        rgb(0.796, 0.651, 0.969, 1),  rgb(0.651, 0.89, 0.631, 1),   rgb(0.98, 0.703, 0.529, 1),
        rgb(0.537, 0.706, 0.98, 1),   rgb(0.58, 0.886, 0.835, 1),   rgb(0.961, 0.761, 0.906, 1),
        rgb(0.302, 0.275, 0.4, 0.88), rgb(0.953, 0.545, 0.659, 1),  rgb(0.953, 0.545, 0.659, 1),
        rgb(0.976, 0.886, 0.686, 1),  rgb(0.651, 0.678, 0.839, 0.82),
    };
    return palette;
}

EditorThemePalette EditorThemePalette::githubLight()
{
    static const EditorThemePalette palette{
        rgb(1, 1, 1, 1),              rgb(0.965, 0.973, 0.984, 1),  rgb(0.839, 0.89, 0.984, 0.46),
        rgb(0.141, 0.161, 0.188, 1),  rgb(0.357, 0.408, 0.471, 0.8), rgb(0.357, 0.408, 0.471, 1),
        rgb(0.812, 0.271, 0.518, 1),  rgb(0.033, 0.38, 0.153, 1),   rgb(0.584, 0.298, 0, 1),
        rgb(0.404, 0.224, 0.718, 1),  rgb(0.051, 0.439, 0.616, 1),  rgb(0.035, 0.314, 0.678, 1),
        rgb(0.643, 0.792, 1, 0.55),   rgb(0.812, 0.188, 0.188, 1),  rgb(0.812, 0.188, 0.188, 1),
        rgb(0.722, 0.439, 0, 1),      rgb(0.357, 0.408, 0.471, 0.78),
    };
    return palette;
}

EditorThemePalette EditorThemePalette::solarizedLight()
{
    // The current-line band is the gutter colour at alpha 0.72. Blended over the background its
    // red becomes 0.933 * 0.72 + 0.992 * 0.28, about 0.95.
    static const EditorThemePalette palette{
        rgb(0.992, 0.965, 0.89, 1),    rgb(0.933, 0.91, 0.835, 1),    rgb(0.933, 0.91, 0.835, 0.72),
        rgb(0.396, 0.482, 0.514, 1),   rgb(0.576, 0.631, 0.631, 0.82), rgb(0.576, 0.631, 0.631, 1),
        rgb(0.522, 0.6, 0, 1),         rgb(0.165, 0.631, 0.596, 1),   rgb(0.827, 0.212, 0.51, 1),
        rgb(0.149, 0.545, 0.824, 1),   rgb(0.71, 0.537, 0, 1),        rgb(0.149, 0.545, 0.824, 1),
        rgb(0.514, 0.58, 0.588, 0.28), rgb(0.863, 0.196, 0.184, 1),   rgb(0.863, 0.196, 0.184, 1),
        rgb(0.71, 0.537, 0, 1),        rgb(0.576, 0.631, 0.631, 0.8),
    };
    return palette;
}

// Takes a snapshot through the seventeen getters, so a theme that decides its colours at read time
// is asked now and the result doesn't follow later changes.
EditorThemePalette EditorTheme::colors() const
{
    return EditorThemePalette{
        editorBackground(), gutterBackground(), currentLineHighlight(), textForeground(), lineNumberColor(),
        commentColor(),     keywordColor(),     stringColor(),          numberColor(),    functionColor(),
        typeColor(),        insertionPointColor(), selectionColor(),    breakpointColor(), diagnosticErrorColor(),
        diagnosticWarningColor(), foldingIndicatorColor(),
    };
}

} // namespace kestrova
