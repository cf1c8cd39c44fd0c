#pragma once

#include <QtGlobal>
#include <QHashFunctions>

#include <cstdint>

namespace kestrova {

// One colour of a terminal colour profile: 8-bit red, green and blue, and an opacity (1.0 opaque).
struct TerminalProfileColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    double alpha = 1.0;

    constexpr TerminalProfileColor() = default;
    constexpr TerminalProfileColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                   double alpha = 1.0)
        : red(red), green(green), blue(blue), alpha(alpha)
    {
    }

    // Below full opacity. A NaN alpha is not translucent.
    constexpr bool isTranslucent() const { return alpha < 1.0; }
    // Red, green and blue all zero, whatever the alpha.
    constexpr bool isBlack() const { return red == 0 && green == 0 && blue == 0; }
    // Relative brightness from the 8-bit components, without gamma expansion: 0.0 black, 1.0 white.
    constexpr double luminance() const
    {
        return (0.2126 * red + 0.7152 * green + 0.0722 * blue) / 255.0;
    }

    // Alpha is compared as a double, so NaN never equals itself.
    friend constexpr bool operator==(const TerminalProfileColor&, const TerminalProfileColor&) = default;
};

inline size_t qHash(const TerminalProfileColor& color, size_t seed = 0) noexcept
{
    return qHashMulti(seed, color.red, color.green, color.blue, color.alpha);
}

} // namespace kestrova
