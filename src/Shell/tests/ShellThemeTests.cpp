/*
 * Pins the theme's named colours and the ready-made header styles to their expected values, row by
 * row from tables. Colours are handed out as references to shared objects, so some checks compare
 * addresses (the same object) and others compare values (the same colour). Colours that depend on
 * the scheme are resolved for dark and for light before they are compared.
 */
#include "Shell/ShellHeaderStyle.h"
#include "Shell/ShellTheme.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrova;

namespace {

struct PaletteRow {
    const char* name;
    // A function rather than a stored colour, so that the row can fetch the colour twice and
    // compare the two addresses.
    std::function<const ShellThemeColor&()> color;
    // Written as red, green and blue only; the alpha byte is zero and has to be filled in before
    // comparing.
    QRgb dark;
    QRgb light;
};

} // namespace

TEST(ShellThemeTest, NamedColoursResolvePerScheme)
{
    // The lambdas must spell out the reference return type. A deduced type would be a copy, and
    // the reference handed back would then point to a temporary that is already gone.
    const PaletteRow rows[] = {
        {"canvas", []() -> const ShellThemeColor& { return ShellTheme::canvas(); }, 0x18191B, 0xF7F8FA},
        {"headerTint", []() -> const ShellThemeColor& { return ShellTheme::headerTint(); }, 0x202124, 0xFFFFFF},
        {"pillFill", []() -> const ShellThemeColor& { return ShellTheme::pillFill(); }, 0x2A3140, 0xE9EEF8},
        {"sidebarTint", []() -> const ShellThemeColor& { return ShellTheme::sidebarTint(); }, 0x1F2023, 0xFFFFFF},
        {"raisedSurface", []() -> const ShellThemeColor& { return ShellTheme::raisedSurface(); }, 0x242529, 0xF2F4F7},
        {"panelTint", []() -> const ShellThemeColor& { return ShellTheme::panelTint(); }, 0x202124, 0xFFFFFF},
        {"divider", []() -> const ShellThemeColor& { return ShellTheme::divider(); }, 0x3B3D42, 0xD8DDE6},
    };
    for (const PaletteRow& row : rows) {
        SCOPED_TRACE(row.name);
        const QColor dark = row.color().resolve(ShellColorScheme::dark);
        const QColor light = row.color().resolve(ShellColorScheme::light);
        // Rebuilds the expected value with alpha 255, which also requires the resolved colour to
        // be fully opaque.
        EXPECT_EQ(dark.rgba(), qRgba(qRed(row.dark), qGreen(row.dark), qBlue(row.dark), 255));
        EXPECT_EQ(light.rgba(), qRgba(qRed(row.light), qGreen(row.light), qBlue(row.light), 255));
        // The same instance on every access.
        EXPECT_EQ(&row.color(), &row.color());
    }
}

TEST(ShellThemeTest, FixedColoursAndCanvasChoice)
{
    EXPECT_FALSE(ShellTheme::accent().isDynamic());
    EXPECT_EQ(ShellTheme::accent().resolve(ShellColorScheme::dark), QColor::fromRgbF(0.36f, 0.56f, 0.95f, 1.0f));
    EXPECT_EQ(ShellTheme::clear().resolve(ShellColorScheme::light).alpha(), 0);
    // The flag chooses between two existing objects, the canvas and the clear colour; no new
    // colour is made.
    EXPECT_EQ(&ShellTheme::canvas(true), &ShellTheme::canvas());
    EXPECT_EQ(&ShellTheme::canvas(false), &ShellTheme::clear());
    // Two colours with the same values, kept apart.
    EXPECT_NE(&ShellTheme::headerTint(), &ShellTheme::panelTint());
    // Equality goes by value while the check above goes by address, so one of the two can later be
    // changed without affecting the other.
    EXPECT_EQ(ShellTheme::headerTint(), ShellTheme::panelTint());
    // Label colours: readable on their own scheme's background.
    EXPECT_GT(ShellTheme::primaryText().resolve(ShellColorScheme::dark).lightness(), 200);
    EXPECT_LT(ShellTheme::primaryText().resolve(ShellColorScheme::light).lightness(), 50);
    // Secondary text is set apart by a lower alpha, so it blends further into whatever lies behind
    // it.
    EXPECT_LT(ShellTheme::secondaryText().resolve(ShellColorScheme::light).alphaF(),
              ShellTheme::primaryText().resolve(ShellColorScheme::light).alphaF());
}

TEST(ShellHeaderStyleTest, ReadyMadeStyles)
{
    struct Row {
        const char* name;
        ShellHeaderStyle style;
        // Empty for a style with no effect material behind it.
        std::optional<ShellEffectMaterial> material;
        ShellBlendingMode blending;
        // Points at the theme's shared colour, which must outlive the table.
        const ShellThemeColor* tint;
        double tintOpacity;
        bool divider;
    };
    const Row rows[] = {
        {"plain", ShellHeaderStyle::plain(), std::nullopt, ShellBlendingMode::withinWindow, &ShellTheme::clear(), 0, false},
        {"toolbar", ShellHeaderStyle::toolbar(), ShellEffectMaterial::headerView, ShellBlendingMode::withinWindow,
         &ShellTheme::headerTint(), 0.18, true},
        {"titlebar", ShellHeaderStyle::titlebar(), ShellEffectMaterial::titlebar, ShellBlendingMode::behindWindow,
         &ShellTheme::headerTint(), 0.035, false},
        {"sidebar", ShellHeaderStyle::sidebar(), ShellEffectMaterial::sidebar, ShellBlendingMode::withinWindow,
         &ShellTheme::sidebarTint(), 0.24, true},
        {"panel", ShellHeaderStyle::panel(), ShellEffectMaterial::headerView, ShellBlendingMode::withinWindow,
         &ShellTheme::panelTint(), 0.12, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.style.height, 44.0);
        EXPECT_EQ(row.style.material, row.material);
        // Blending says how a material mixes with what is behind it, so the plain row's blending
        // value is listed but not compared.
        if (row.material.has_value()) {
            EXPECT_EQ(row.style.blendingMode, row.blending);
        }
        EXPECT_EQ(row.style.tint, *row.tint);
        // Exact comparison works here because the opacity is a plain constant, not the result of a
        // calculation.
        EXPECT_EQ(row.style.tintOpacity, row.tintOpacity);
        EXPECT_EQ(row.style.divider, ShellTheme::divider());
        EXPECT_EQ(row.style.showsBottomDivider, row.divider);
    }
    // The caller passes no tint and no height; the style fills in the header tint and the common
    // height of 44.
    const ShellHeaderStyle tinted =
        ShellHeaderStyle::tinted(ShellEffectMaterial::sidebar, ShellBlendingMode::behindWindow, 0.5, true);
    EXPECT_EQ(tinted.tint, ShellTheme::headerTint());
    EXPECT_EQ(tinted.material, ShellEffectMaterial::sidebar);
    EXPECT_EQ(tinted.height, 44.0);
}
