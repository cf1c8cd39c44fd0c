#pragma once

#include <array>
#include <cstdint>

namespace kestrova {

struct TerminalRgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend constexpr bool operator==(const TerminalRgb&, const TerminalRgb&) = default;
};

// The colours a renderer resolves cells against: the 256 indexed colours (the first 16 come from
// the profile, the rest are the standard 6x6x6 cube and grey ramp), and the default foreground and
// background; programs can query all of them and the cursor's colour.
struct TerminalPalette {
    std::array<TerminalRgb, 256> colors{};
    TerminalRgb foreground{229, 229, 229};
    TerminalRgb background{0, 0, 0};
    TerminalRgb cursor{229, 229, 229};

    // The conventional xterm colours.
    static TerminalPalette standard();
    // Replaces the first 16 entries (the ANSI colours); extra entries are ignored.
    void setAnsiColors(const TerminalRgb* colors, int count);

    friend bool operator==(const TerminalPalette&, const TerminalPalette&) = default;
};

} // namespace kestrova
