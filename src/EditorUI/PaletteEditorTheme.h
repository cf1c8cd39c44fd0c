/*
 * Turns a fixed palette into an editor theme and offers one default-constructible class per named
 * palette. The colours go down to the stored-colours base, which answers the roles; the classes
 * here add just the choice of palette.
 */
#pragma once

#include "EditorUI/EditorTheme.h"

namespace kestrova {

// A theme answering every role with the palette's colour of the same name.
class PaletteEditorTheme : public StoredColorsEditorTheme {
public:
    // The palette is taken by value and moved on, so the theme keeps its own copy.
    explicit PaletteEditorTheme(EditorThemePalette palette) : StoredColorsEditorTheme(std::move(palette)) { }

    // Refers into the theme, so it must not outlive it.
    const EditorThemePalette& palette() const { return storedColors(); }
};

// The themes over the four named palettes.
class TokyoNightEditorTheme : public PaletteEditorTheme {
public:
    TokyoNightEditorTheme() : PaletteEditorTheme(EditorThemePalette::tokyoNight()) { }
    // The same object seen as its base; nothing is copied.
    const PaletteEditorTheme& base() const { return *this; }
};

class CatppuccinMochaEditorTheme : public PaletteEditorTheme {
public:
    CatppuccinMochaEditorTheme() : PaletteEditorTheme(EditorThemePalette::catppuccinMocha()) { }
    const PaletteEditorTheme& base() const { return *this; }
};

class GitHubLightEditorTheme : public PaletteEditorTheme {
public:
    GitHubLightEditorTheme() : PaletteEditorTheme(EditorThemePalette::githubLight()) { }
    const PaletteEditorTheme& base() const { return *this; }
};

class SolarizedLightEditorTheme : public PaletteEditorTheme {
public:
    SolarizedLightEditorTheme() : PaletteEditorTheme(EditorThemePalette::solarizedLight()) { }
    const PaletteEditorTheme& base() const { return *this; }
};

} // namespace kestrova
