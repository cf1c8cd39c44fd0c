/*
 * Checks the built-in light and dark terminal colour profiles and the small colour type they are
 * made of. The profile tests pin exact colours and the relations between them, then equality,
 * hashing, the conversion to emulator colours and the environment map. The last test covers the
 * colour type's predicates and brightness, including opacity values outside the usual range.
 */
#include "TerminalDomain/TerminalColorProfile.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <functional>
#include <limits>

using namespace kestrova;

namespace {

// Equality includes alpha, so a background at 0.3 would never match an opaque palette entry with
// the same components unless its alpha is replaced first.
TerminalProfileColor opaque(const TerminalProfileColor& color)
{
    return { color.red, color.green, color.blue, 1.0 };
}

} // namespace

TEST(TerminalColorProfileTest, BuiltInProfilesKeepTheirDefiningRelations)
{
    const TerminalColorProfile& light = TerminalColorProfile::light();
    const TerminalColorProfile& dark = TerminalColorProfile::dark();

    EXPECT_EQ(light.colorFGBG, "0;15");
    EXPECT_EQ(dark.colorFGBG, "15;0");
    // ASSERT stops the test here on a wrong size, because the lookups of entries 0 and 15 below
    // would run past the end of a shorter list.
    ASSERT_EQ(light.ansiColors.size(), 16);
    ASSERT_EQ(dark.ansiColors.size(), 16);

    // Palette entry 0 is the text colour on light and the (opaque) background on dark, which is what
    // the COLORFGBG indices above claim.
    EXPECT_EQ(light.ansiColors[0], light.foregroundColor);
    EXPECT_EQ(dark.ansiColors[0], opaque(dark.backgroundColor));
    EXPECT_EQ(light.ansiColors[15], TerminalProfileColor(255, 255, 255));
    EXPECT_EQ(dark.ansiColors[15], TerminalProfileColor(255, 255, 255));

    EXPECT_EQ(light.backgroundColor, TerminalProfileColor(242, 245, 250, 0.32));
    EXPECT_EQ(dark.backgroundColor, TerminalProfileColor(17, 18, 24, 0.3));
    EXPECT_EQ(light.caretColor, TerminalProfileColor(255, 138, 0, 1.0));
    EXPECT_EQ(dark.caretColor, light.caretColor);
    EXPECT_EQ(dark.caretTextColor, TerminalProfileColor(17, 18, 24, 1.0));
    EXPECT_EQ(dark.foregroundColor, TerminalProfileColor(234, 236, 242, 1.0));

    for (const TerminalColorProfile* profile : { &light, &dark }) {
        for (const TerminalProfileColor& color : profile->ansiColors) {
            EXPECT_FALSE(color.isTranslucent());
        }
    }
    EXPECT_TRUE(dark.backgroundColor.isTranslucent());
    EXPECT_FALSE(dark.foregroundColor.isTranslucent());
}

TEST(TerminalColorProfileTest, EqualityLooksAtEveryField)
{
    const TerminalColorProfile dark = TerminalColorProfile::dark();
    struct Case {
        const char* name;
        std::function<void(TerminalColorProfile&)> change;
    };
    // Each case alters one field of a fresh copy of dark, some by the smallest step: background
    // alpha 0.3 becomes 0.31, caret text blue 24 becomes 25. The 15 and 17 entry cases show that
    // the length of the palette counts as well as its entries.
    const Case cases[] = {
        { "ansi alpha 0.99", [](TerminalColorProfile& p) { p.ansiColors[3].alpha = 0.99; } },
        { "15 ansi colours", [](TerminalColorProfile& p) { p.ansiColors.removeLast(); } },
        { "17 ansi colours", [](TerminalColorProfile& p) { p.ansiColors.append(TerminalProfileColor()); } },
        { "background alpha", [](TerminalColorProfile& p) { p.backgroundColor.alpha = 0.31; } },
        { "caret text blue", [](TerminalColorProfile& p) { p.caretTextColor.blue = 25; } },
        { "COLORFGBG", [](TerminalColorProfile& p) { p.colorFGBG = QStringLiteral("0;15"); } },
    };
    for (const Case& c : cases) {
        TerminalColorProfile changed = dark;
        c.change(changed);
        EXPECT_NE(changed, dark) << c.name;
    }
    EXPECT_EQ(TerminalColorProfile::light(), TerminalColorProfile::light());
    EXPECT_NE(TerminalColorProfile::light(), TerminalColorProfile::dark());

    // Dark goes in twice and must collapse to one element, which needs equal profiles to have
    // equal hashes.
    const QSet<TerminalColorProfile> profiles { TerminalColorProfile::light(), TerminalColorProfile::dark(),
                                                TerminalColorProfile::dark() };
    EXPECT_EQ(profiles.size(), 2);
}

TEST(TerminalColorProfileTest, TerminalColorsWidenEachComponentWithoutCuttingOrPadding)
{
    const QList<TerminalEmulatorColor> colors = TerminalColorProfile::dark().terminalColors();
    ASSERT_EQ(colors.size(), 16);
    // Each 8-bit component is multiplied by 257, which maps 255 exactly to 65535: 17 gives 4369,
    // 18 gives 4626 and 24 gives 6168.
    EXPECT_EQ(colors.first(), (TerminalEmulatorColor { 4369, 4626, 6168 }));
    EXPECT_EQ(colors.last(), (TerminalEmulatorColor { 65535, 65535, 65535 }));

    TerminalColorProfile odd = TerminalColorProfile::light();
    odd.ansiColors = { { 0, 128, 255, 0.0 }, { 1, 2, 3 }, { 4, 5, 6 } };
    const QList<TerminalEmulatorColor> three = odd.terminalColors();
    ASSERT_EQ(three.size(), 3);
    // 128 * 257 is 32896. The alpha of 0.0 leaves no trace, since the expected colour has only
    // three components.
    EXPECT_EQ(three[0], (TerminalEmulatorColor { 0, 32896, 65535 }));
    EXPECT_EQ(three[2], (TerminalEmulatorColor { 1028, 1285, 1542 }));

    odd.ansiColors.clear();
    EXPECT_TRUE(odd.terminalColors().isEmpty());
}

TEST(TerminalColorProfileTest, EnvironmentCarriesTheBackgroundHint)
{
    // The whole map is compared, so an additional variable would fail the test too.
    EXPECT_EQ(TerminalColorProfile::light().environment(),
              (QMap<QString, QString> { { "COLORFGBG", "0;15" } }));
    EXPECT_EQ(TerminalColorProfile::dark().environment(),
              (QMap<QString, QString> { { "COLORFGBG", "15;0" } }));
}

TEST(TerminalProfileColorTest, PredicatesAndLuminance)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        TerminalProfileColor color;
        bool translucent;
        bool black;
        double luminance;
    };
    // Alpha affects only translucency: black at 0.5 is still black with brightness 0.0. An alpha
    // of 1.5 and a NaN both fail the "below 1.0" comparison. One step of blue is enough to stop
    // being black.
    const Case cases[] = {
        { { 0, 0, 0, 0.5 }, true, true, 0.0 },
        { { 255, 255, 255, 1.0 }, false, false, 1.0 },
        { { 255, 255, 255, 1.5 }, false, false, 1.0 },
        { { 0, 0, 0, nan }, false, true, 0.0 },
        { { 0, 0, 1, 1.0 }, false, false, 0.0722 / 255 },
        { { 31, 35, 42, 1.0 }, false, false, (0.2126 * 31 + 0.7152 * 35 + 0.0722 * 42) / 255 },
    };
    for (const Case& c : cases) {
        // The int casts print the components as numbers; a std::uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << int(c.color.red) << "," << int(c.color.green) << ","
                                        << int(c.color.blue) << " alpha " << c.color.alpha);
        EXPECT_EQ(c.color.isTranslucent(), c.translucent);
        EXPECT_EQ(c.color.isBlack(), c.black);
        EXPECT_NEAR(c.color.luminance(), c.luminance, 1e-12);
    }
    EXPECT_NEAR(TerminalColorProfile::light().foregroundColor.luminance(), 0.1359, 1e-4);

    const TerminalProfileColor withNan { 1, 2, 3, nan };
    EXPECT_FALSE(withNan == withNan);
}
