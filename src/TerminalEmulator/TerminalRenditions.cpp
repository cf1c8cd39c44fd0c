#include "TerminalEmulator/TerminalEmulatorPrivate.h"

#include <algorithm>

// Graphic renditions (SGR) the parser does not know: faint (2, ended by 22), concealed (8, 28),
// overlined (53, 55) and the underline colour (58 with 5;n or 2;r;g;b, in the semicolon or the
// colon form; 59 ends it). The scanner reads the whole sequence once the final byte has come, in
// order, so that they mix with the renditions the parser applies (bold, colours, resets).

namespace kestrova {

namespace {

struct Parameter {
    int value;  // -1 when left out
    bool sub;   // came after a colon: belongs to the parameter before it
};

constexpr int valueOr0(int value) { return value < 0 ? 0 : value; }

// 5;n or 2;r;g;b (the colon form may carry a colour space before r, g, b); the default colour
// when the parameters name none.
TerminalColor colorFrom(const Parameter* p, int count, bool colonForm)
{
    if (count < 1) {
        return {};
    }
    const int kind = p[0].value;
    if (kind == 5 && count >= 2 && valueOr0(p[1].value) <= 255) {
        return TerminalColor::indexed(static_cast<std::uint8_t>(valueOr0(p[1].value)));
    }
    if (kind != 2) {
        return {};
    }
    const int first = colonForm && count >= 5 ? 2 : 1;
    if (count < first + 3) {
        return {};
    }
    const int r = valueOr0(p[first].value);
    const int g = valueOr0(p[first + 1].value);
    const int b = valueOr0(p[first + 2].value);
    if (r > 255 || g > 255 || b > 255) {
        return {};
    }
    return TerminalColor::rgb(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
}

} // namespace

bool TerminalEmulator::Private::isRenditionKeptHere(int code)
{
    switch (code) {
    case 2:
    case 8:
    case 28:
    case 53:
    case 55:
    case 58:
    case 59: return true;
    default: return false;
    }
}

TerminalEmulator::Private::CsiOutcome TerminalEmulator::Private::readRendition(const char* from, const char* to)
{
    // The parser takes the first MaxForwardedCsiParameters parameters; so does this.
    Parameter params[MaxForwardedCsiParameters];
    int count = 0;
    int value = -1;
    bool sub = false;
    QByteArray controls; // C0 controls inside the sequence run as they come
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
        } else if (*c >= '0' && *c <= '9') {
            value = std::min(valueOr0(value) * 10 + (*c - '0'), 100000);
        } else if (static_cast<unsigned char>(*c) < 0x20) {
            controls += *c;
        }
    }

    renditionCount = 0;
    bool kept = false;
    bool underlineColor = false;
    const auto add = [&](RenditionChange::Kind kind, std::uint16_t flags, TerminalColor color = {}) {
        renditions[renditionCount++] = {kind, flags, color};
    };
    const auto own = [](int code) -> std::uint16_t {
        switch (code) {
        case 2:
        case 22: return TerminalCell::Faint;
        case 8:
        case 28: return TerminalCell::Concealed;
        default: return TerminalCell::Overline;
        }
    };
    bool keep[MaxForwardedCsiParameters];
    std::fill(std::begin(keep), std::end(keep), true);
    for (int i = 0; i < count;) {
        const int code = valueOr0(params[i].value);
        int next = i + 1;
        while (next < count && params[next].sub) {
            ++next;
        }
        if (next == i + 1 && (code == 38 || code == 48 || code == 58) && next < count) {
            // The semicolon form: the colour's parameters follow as parameters of their own.
            const int kind = params[next].value;
            next = std::min(count, next + (kind == 5 ? 2 : kind == 2 ? 4 : 1));
        }
        if (code == 58) {
            underlineColor = true;
            std::fill(keep + i, keep + next, false);
            add(RenditionChange::UnderlineColor, 0, colorFrom(params + i + 1, next - i - 1, params[i + 1].sub));
        } else if (next == i + 1) {
            switch (code) {
            case 0: add(RenditionChange::Reset, 0); break;
            case 22: add(RenditionChange::ClearFlags, TerminalCell::Faint); break;
            case 2:
            case 8:
            case 53:
                add(RenditionChange::SetFlags, own(code));
                kept = true;
                break;
            case 28:
            case 55:
                add(RenditionChange::ClearFlags, own(code));
                kept = true;
                break;
            case 59:
                add(RenditionChange::UnderlineColor, 0);
                kept = true;
                break;
            default: break;
            }
        }
        i = next;
    }
    if (!kept && !underlineColor) {
        renditionCount = 0;
        return CsiOutcome::Forward;
    }
    csiActions |= RenditionAction;
    if (!underlineColor) {
        return CsiOutcome::ForwardThenAct;
    }
    // The parser reads 58;5;n as "58, blink, n": it gets the sequence without the colour.
    replacement = controls;
    QByteArray rest;
    for (int i = 0; i < count; ++i) {
        if (!keep[i]) {
            continue;
        }
        if (!rest.isEmpty()) {
            rest += params[i].sub ? ':' : ';';
        }
        if (params[i].value >= 0 || !params[i].sub) {
            rest += QByteArray::number(valueOr0(params[i].value));
        }
    }
    if (!rest.isEmpty()) {
        replacement += "\x1b[" + rest + 'm';
    }
    return CsiOutcome::ReplaceThenAct;
}

void TerminalEmulator::Private::applyRenditions()
{
    for (int i = 0; i < renditionCount; ++i) {
        const RenditionChange& change = renditions[i];
        switch (change.kind) {
        case RenditionChange::SetFlags: pen.flags |= change.flags; break;
        case RenditionChange::ClearFlags: pen.flags &= static_cast<std::uint16_t>(~change.flags); break;
        case RenditionChange::Reset:
            pen.flags &= static_cast<std::uint16_t>(~(TerminalCell::Faint | TerminalCell::Concealed | TerminalCell::Overline));
            setPenUnderlineColor({});
            break;
        case RenditionChange::UnderlineColor: setPenUnderlineColor(change.color); break;
        }
    }
    renditionCount = 0;
}

} // namespace kestrova
