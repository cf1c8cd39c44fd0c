#include "TerminalEmulator/TerminalEmulatorPrivate.h"

#include <algorithm>

// Graphic renditions (SGR) are read here, not by the parser: the pen changes in the order of the
// sequence's parameters, with the renditions the parser does not know (faint, concealed, overline,
// the underline colour) among the others, and the parser never spends time on the most frequent
// sequence of all. The parser keeps a default pen, so where it restores its pen (DECRC, the end of
// the alternate screen) the pen saved here is put back after it.

namespace kestrova {

namespace {

struct Parameter {
    int value; // -1 when left out
    bool sub;  // came after a colon: belongs to the parameter before it
};

constexpr int valueOr0(int value) { return value < 0 ? 0 : value; }

// The colour after 38, 48 or 58: 5;n or 2;r;g;b (the colon form may carry a colour space before r,
// g, b). False when the parameters name none.
bool colorFrom(const Parameter* p, int count, bool colonForm, TerminalColor& color)
{
    if (count < 1) {
        return false;
    }
    const int kind = p[0].value;
    if (kind == 5) {
        if (count < 2 || valueOr0(p[1].value) > 255) {
            return false;
        }
        color = TerminalColor::indexed(static_cast<std::uint8_t>(valueOr0(p[1].value)));
        return true;
    }
    if (kind != 2) {
        return false;
    }
    const int first = colonForm && count >= 5 ? 2 : 1;
    if (count < first + 3) {
        return false;
    }
    const int r = valueOr0(p[first].value);
    const int g = valueOr0(p[first + 1].value);
    const int b = valueOr0(p[first + 2].value);
    if (r > 255 || g > 255 || b > 255) {
        return false;
    }
    color = TerminalColor::rgb(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
    return true;
}

void setUnderline(TerminalCell& pen, TerminalUnderline underline)
{
    pen.flags = static_cast<std::uint16_t>((pen.flags & ~TerminalCell::UnderlineMask)
                                           | (static_cast<unsigned>(underline) << TerminalCell::UnderlineShift));
}

void appendColor(QByteArray& out, TerminalColor color, int base)
{
    if (color.isIndexed() && color.index() < 8) {
        out += QByteArray::number(base + color.index()) + ';';
    } else if (color.isIndexed() && color.index() < 16) {
        out += QByteArray::number(base + 60 + color.index() - 8) + ';';
    } else if (color.isIndexed()) {
        out += QByteArray::number(base + 8) + ":5:" + QByteArray::number(color.index()) + ';';
    } else if (color.isRgb()) {
        // (With the colour space left empty, as xterm reports it.)
        out += QByteArray::number(base + 8) + ":2::" + QByteArray::number(color.red) + ':' + QByteArray::number(color.green)
            + ':' + QByteArray::number(color.blue) + ';';
    }
}

} // namespace

void TerminalEmulator::Private::applyRendition(const char* from, const char* to)
{
    // The parser took the first MaxForwardedCsiParameters parameters of a sequence; so does this.
    Parameter params[MaxForwardedCsiParameters];
    int count = 0;
    int value = -1;
    bool sub = false;
    for (const char* c = from;; ++c) {
        if (c == to || *c == ';' || *c == ':') {
            if (count == MaxForwardedCsiParameters) {
                break;
            }
            params[count++] = {value, sub};
            if (c == to) {
                break;
            }
            sub = *c == ':';
            value = -1;
        } else if (static_cast<unsigned>(*c - '0') <= 9) {
            value = std::min(valueOr0(value) * 10 + (*c - '0'), 100000);
        }
        // Anything else is a control inside the sequence, run by the parser in its place.
    }

    for (int i = 0; i < count;) {
        const int code = valueOr0(params[i].value);
        int next = i + 1;
        while (next < count && params[next].sub) {
            ++next;
        }
        const bool colonForm = next > i + 1;
        if (!colonForm && (code == 38 || code == 48 || code == 58) && next < count) {
            // The semicolon form: the colour's parameters follow as parameters of their own.
            const int kind = params[next].value;
            next = std::min(count, next + (kind == 5 ? 2 : kind == 2 ? 4 : 1));
        }
        switch (code) {
        case 4:
            if (colonForm) {
                const int style = valueOr0(params[i + 1].value);
                setUnderline(pen, style == 0 ? TerminalUnderline::None
                                  : style == 2 ? TerminalUnderline::Double
                                  : style == 3 ? TerminalUnderline::Curly
                                               : TerminalUnderline::Single);
            } else {
                applyRendition(code);
            }
            break;
        case 38: colorFrom(params + i + 1, next - i - 1, colonForm, pen.foreground); break;
        case 48: colorFrom(params + i + 1, next - i - 1, colonForm, pen.background); break;
        case 58: {
            TerminalColor color;
            if (colorFrom(params + i + 1, next - i - 1, colonForm, color)) {
                setPenUnderlineColor(color);
            }
            break;
        }
        default: applyRendition(code); break;
        }
        i = next;
    }
    penColorsChanged();
}

void TerminalEmulator::Private::applyRendition(int code)
{
    switch (code) {
    case 0: resetPen(); break;
    case 1: pen.flags |= TerminalCell::Bold; break;
    case 2: pen.flags |= TerminalCell::Faint; break;
    case 3: pen.flags |= TerminalCell::Italic; break;
    case 4: setUnderline(pen, TerminalUnderline::Single); break;
    case 5: pen.flags |= TerminalCell::Blink; break;
    case 7: pen.flags |= TerminalCell::Inverse; break;
    case 8: pen.flags |= TerminalCell::Concealed; break;
    case 9: pen.flags |= TerminalCell::Strikethrough; break;
    case 21: setUnderline(pen, TerminalUnderline::Double); break;
    case 22: pen.flags &= static_cast<std::uint16_t>(~(TerminalCell::Bold | TerminalCell::Faint)); break;
    case 23: pen.flags &= static_cast<std::uint16_t>(~TerminalCell::Italic); break;
    case 24: setUnderline(pen, TerminalUnderline::None); break;
    case 25: pen.flags &= static_cast<std::uint16_t>(~TerminalCell::Blink); break;
    case 27: pen.flags &= static_cast<std::uint16_t>(~TerminalCell::Inverse); break;
    case 28: pen.flags &= static_cast<std::uint16_t>(~TerminalCell::Concealed); break;
    case 29: pen.flags &= static_cast<std::uint16_t>(~TerminalCell::Strikethrough); break;
    case 39: pen.foreground = {}; break;
    case 49: pen.background = {}; break;
    case 53: pen.flags |= TerminalCell::Overline; break;
    case 55: pen.flags &= static_cast<std::uint16_t>(~TerminalCell::Overline); break;
    case 59: setPenUnderlineColor({}); break;
    default:
        if (code >= 30 && code <= 37) {
            pen.foreground = TerminalColor::indexed(static_cast<std::uint8_t>(code - 30));
        } else if (code >= 40 && code <= 47) {
            pen.background = TerminalColor::indexed(static_cast<std::uint8_t>(code - 40));
        } else if (code >= 90 && code <= 97) {
            pen.foreground = TerminalColor::indexed(static_cast<std::uint8_t>(code - 90 + 8));
        } else if (code >= 100 && code <= 107) {
            pen.background = TerminalColor::indexed(static_cast<std::uint8_t>(code - 100 + 8));
        }
        break;
    }
}

void TerminalEmulator::Private::resetPen()
{
    // A hyperlink is not a graphic rendition: resetting the attributes keeps it.
    const std::uint16_t hyperlink = extrasOf(pen.extras).hyperlink;
    pen = TerminalCell{};
    pen.extras = internExtras({hyperlink, {}});
}

void TerminalEmulator::Private::penColorsChanged()
{
    blank.foreground = pen.foreground;
    blank.background = pen.background;
    blankIsDefault = blank.foreground.isDefault() && blank.background.isDefault();
}

void TerminalEmulator::Private::restorePen()
{
    const std::uint16_t hyperlink = extrasOf(pen.extras).hyperlink;
    pen = savedPen;
    pen.extras = internExtras({hyperlink, extrasOf(savedPen.extras).underlineColor});
    penColorsChanged();
}

QByteArray TerminalEmulator::Private::renditionReport() const
{
    QByteArray out = "0;"; // (as xterm: from the default pen)
    const auto flag = [&](std::uint16_t which, const char* code) {
        if (pen.flags & which) {
            out += code;
            out += ';';
        }
    };
    // In xterm's order: bold, underline, blink, inverse, invisible, then faint, italic, crossed
    // out and the double underline; overline, which xterm lacks, last.
    flag(TerminalCell::Bold, "1");
    switch (pen.underline()) {
    case TerminalUnderline::Single: out += "4;"; break;
    case TerminalUnderline::Curly: out += "4:3;"; break;
    case TerminalUnderline::None:
    case TerminalUnderline::Double: break;
    }
    flag(TerminalCell::Blink, "5");
    flag(TerminalCell::Inverse, "7");
    flag(TerminalCell::Concealed, "8");
    flag(TerminalCell::Faint, "2");
    flag(TerminalCell::Italic, "3");
    flag(TerminalCell::Strikethrough, "9");
    if (pen.underline() == TerminalUnderline::Double) {
        out += "21;";
    }
    flag(TerminalCell::Overline, "53");
    appendColor(out, pen.foreground, 30);
    appendColor(out, pen.background, 40);
    const TerminalColor underline = extrasOf(pen.extras).underlineColor;
    if (!underline.isDefault()) {
        QByteArray color;
        appendColor(color, underline, 30);
        // Always the extended form: 58 has no short one.
        if (underline.isIndexed() && !color.startsWith("38")) {
            color = "38:5:" + QByteArray::number(underline.index()) + ';';
        }
        out += "58" + color.mid(2);
    }
    out.chop(out.endsWith(';') ? 1 : 0);
    return "\x1bP1$r" + out + "m\x1b\\";
}

} // namespace kestrova
