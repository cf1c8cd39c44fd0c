/*
 * Holds the built-in light and dark terminal palettes and converts a profile into what its
 * consumers take: 16-bit colours for the emulator and a variable for the shell. Each palette is
 * built on first request and then shared by reference. The order of the ANSI list carries meaning,
 * since both the emulator colours and the COLORFGBG indices count positions in it.
 */
#include "TerminalDomain/TerminalColorProfile.h"

namespace kestrova {

namespace {

TerminalColorProfile makeLight()
{
    // Designated initialisers must follow the order in which the struct declares its fields, so
    // moving a field there means moving it here and in the dark palette too.
    return TerminalColorProfile {
        .foregroundColor = { 31, 35, 42, 1.0 },
        .backgroundColor = { 242, 245, 250, 0.32 },
        .caretColor = { 255, 138, 0, 1.0 },
        .caretTextColor = { 31, 35, 42, 1.0 },
        .ansiColors = {
            { 31, 35, 42 },    // black
            { 192, 28, 40 },   // red
            { 0, 143, 33 },    // green
            { 167, 139, 0 },   // yellow
            { 29, 95, 199 },   // blue
            { 156, 39, 176 },  // magenta
            { 0, 128, 154 },   // cyan
            { 215, 219, 226 }, // white
            { 110, 118, 128 }, // bright black
            { 217, 44, 58 },   // bright red
            { 0, 169, 53 },    // bright green
            { 180, 148, 0 },   // bright yellow
            { 45, 114, 217 },  // bright blue
            { 177, 58, 199 },  // bright magenta
            { 0, 148, 181 },   // bright cyan
            { 255, 255, 255 }, // bright white
        },
        .colorFGBG = QStringLiteral("0;15"),
    };
}

TerminalColorProfile makeDark()
{
    // The COLORFGBG value mirrors the light one: "15;0" means bright white (index 15) on black
    // (index 0), while the light palette has "0;15". It has to change along with the palette if a
    // background ever switches between light and dark.
    return TerminalColorProfile {
        .foregroundColor = { 234, 236, 242, 1.0 },
        .backgroundColor = { 17, 18, 24, 0.3 },
        .caretColor = { 255, 138, 0, 1.0 },
        .caretTextColor = { 17, 18, 24, 1.0 },
        .ansiColors = {
            { 17, 18, 24 },    // black
            { 255, 93, 102 },  // red
            { 70, 211, 105 },  // green
            { 229, 192, 92 },  // yellow
            { 117, 167, 255 }, // blue
            { 209, 122, 255 }, // magenta
            { 74, 216, 232 },  // cyan
            { 212, 216, 227 }, // white
            { 116, 125, 140 }, // bright black
            { 255, 122, 130 }, // bright red
            { 98, 230, 128 },  // bright green
            { 241, 212, 120 }, // bright yellow
            { 138, 182, 255 }, // bright blue
            { 221, 145, 255 }, // bright magenta
            { 112, 236, 248 }, // bright cyan
            { 255, 255, 255 }, // bright white
        },
        .colorFGBG = QStringLiteral("15;0"),
    };
}

} // namespace

const TerminalColorProfile& TerminalColorProfile::light()
{
    // A function-local static is initialised once, even when several threads ask first at the same
    // time. The returned reference stays valid until static destruction at program exit.
    static const TerminalColorProfile profile = makeLight();
    return profile;
}

const TerminalColorProfile& TerminalColorProfile::dark()
{
    static const TerminalColorProfile profile = makeDark();
    return profile;
}

QList<TerminalEmulatorColor> TerminalColorProfile::terminalColors() const
{
    QList<TerminalEmulatorColor> colors;
    colors.reserve(ansiColors.size());
    for (const TerminalProfileColor& color : ansiColors) {
        // The factor 257 repeats the byte in both halves of the 16-bit value, so the full range is
        // reached: 0 stays 0, 31 becomes 7967 and 255 becomes 65535. A factor of 256 would stop at
        // 65280.
        colors.append({ static_cast<std::uint16_t>(color.red * 257),
                        static_cast<std::uint16_t>(color.green * 257),
                        static_cast<std::uint16_t>(color.blue * 257) });
    }
    return colors;
}

QMap<QString, QString> TerminalColorProfile::environment() const
{
    return { { QStringLiteral("COLORFGBG"), colorFGBG } };
}

size_t qHash(const TerminalColorProfile& profile, size_t seed) noexcept
{
    // Feeds in the same fields that operator== compares, so equal profiles get equal hashes for
    // the same seed. The result then seeds the hash of the ANSI list.
    seed = qHashMulti(seed, profile.foregroundColor, profile.backgroundColor, profile.caretColor,
                      profile.caretTextColor, profile.colorFGBG);
    // qHashRange depends on order, so the same colours at other indices normally hash differently,
    // in line with the list comparison.
    return qHashRange(profile.ansiColors.begin(), profile.ansiColors.end(), seed);
}

} // namespace kestrova
