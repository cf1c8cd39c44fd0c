#pragma once

#include <cstdint>

namespace kestrova {

// A cell colour as the program chose it: the terminal's default, an entry of the 256-colour palette,
// or a direct RGB value. The renderer resolves it against the current palette and profile.
struct TerminalColor {
    enum class Kind : std::uint8_t { Default, Indexed, Rgb };

    Kind kind = Kind::Default;
    std::uint8_t red = 0; // the palette index when kind is Indexed
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    static constexpr TerminalColor defaultColor() { return {}; }
    static constexpr TerminalColor indexed(std::uint8_t index) { return {Kind::Indexed, index, 0, 0}; }
    static constexpr TerminalColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::Rgb, r, g, b}; }

    constexpr bool isDefault() const { return kind == Kind::Default; }
    constexpr bool isIndexed() const { return kind == Kind::Indexed; }
    constexpr bool isRgb() const { return kind == Kind::Rgb; }
    constexpr std::uint8_t index() const { return red; }

    friend constexpr bool operator==(const TerminalColor&, const TerminalColor&) = default;
};

enum class TerminalUnderline : std::uint8_t { None, Single, Double, Curly };

// One character cell of the grid: 16 bytes, trivially copyable, so whole rows move with memmove.
// `codepoint` 0 is a blank cell. A cell holding a base character with combining marks stores a
// cluster reference instead (see TerminalLine::grapheme).
struct TerminalCell {
    enum Flag : std::uint16_t {
        Bold = 1u << 0,
        Italic = 1u << 1,
        Blink = 1u << 2,
        Inverse = 1u << 3,
        Strikethrough = 1u << 4,
        Wide = 1u << 5,             // first half of a double-width character
        WideContinuation = 1u << 6, // second half; holds no character of its own
        Protected = 1u << 7,        // kept by selective erase
        UnderlineMask = 3u << 8,
        Faint = 1u << 10,
        Concealed = 1u << 11,
        Overline = 1u << 12,
    };
    static constexpr int UnderlineShift = 8;
    static constexpr char32_t ClusterBit = 0x80000000u;

    char32_t codepoint = 0;
    TerminalColor foreground;
    TerminalColor background;
    std::uint16_t flags = 0;
    // Attributes few cells carry (the hyperlink of OSC 8, the underline colour), as an entry of the
    // emulator's table; 0 for none. TerminalLine::hyperlink and TerminalLine::underlineColor read them.
    std::uint16_t extras = 0;

    constexpr bool isBlank() const { return codepoint == 0; }
    constexpr bool isCluster() const { return (codepoint & ClusterBit) != 0; }
    constexpr bool isBold() const { return flags & Bold; }
    constexpr bool isItalic() const { return flags & Italic; }
    constexpr bool isBlinking() const { return flags & Blink; }
    constexpr bool isInverse() const { return flags & Inverse; }
    constexpr bool isStrikethrough() const { return flags & Strikethrough; }
    constexpr bool isWide() const { return flags & Wide; }
    constexpr bool isWideContinuation() const { return flags & WideContinuation; }
    constexpr bool isProtected() const { return flags & Protected; }
    constexpr bool isFaint() const { return flags & Faint; }
    constexpr bool isConcealed() const { return flags & Concealed; }
    constexpr bool isOverlined() const { return flags & Overline; }
    constexpr TerminalUnderline underline() const
    {
        return static_cast<TerminalUnderline>((flags & UnderlineMask) >> UnderlineShift);
    }

    friend constexpr bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

static_assert(sizeof(TerminalCell) == 16, "cells are copied in bulk; keep them small");

} // namespace kestrova
