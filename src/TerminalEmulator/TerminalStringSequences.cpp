// OSC and DCS strings, which the scanner keeps across reads and acts on itself: titles, the
// directory reports, links, colour queries, and the few status requests the parser answers safely.

#include "TerminalEmulator/TerminalEmulatorPrivate.h"

namespace kestrova {

namespace {

// A directory report names a folder's bytes. Shells that do not percent-encode the path send a name
// that is not UTF-8 as it is: its stray bytes are percent-encoded here, so the address still names
// that folder and not one whose name holds replacement characters.
QString directoryReportText(const QByteArray& payload)
{
    if (payload.isValidUtf8()) {
        return QString::fromUtf8(payload);
    }
    static const char hex[] = "0123456789ABCDEF";
    QByteArray text;
    text.reserve(payload.size() * 3);
    for (qsizetype i = 0; i < payload.size();) {
        const auto lead = static_cast<unsigned char>(payload.at(i));
        const qsizetype length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length > 0 && i + length <= payload.size() && QByteArrayView(payload).sliced(i, length).isValidUtf8()) {
            text.append(payload.constData() + i, length);
            i += length;
        } else {
            text.append('%');
            text.append(hex[lead >> 4]);
            text.append(hex[lead & 0x0F]);
            ++i;
        }
    }
    return QString::fromUtf8(text);
}

} // namespace

void TerminalEmulator::Private::dispatchOsc(bool bellTerminated)
{
    if (oscOverflow) {
        return;
    }
    const qsizetype semicolon = osc.indexOf(';');
    bool numeric = false;
    const int command = osc.left(semicolon < 0 ? osc.size() : semicolon).toInt(&numeric);
    if (!numeric) {
        return;
    }
    const QByteArray payload = semicolon < 0 ? QByteArray() : osc.mid(semicolon + 1);
    switch (command) {
    case 0:
    case 2:
        title = QString::fromUtf8(payload);
        titlePending = true;
        break;
    case 7:
        pendingDirectories.append(directoryReportText(payload));
        break;
    case 8: {
        // "params;URI": text from here on links to URI; an empty URI ends the link.
        const qsizetype separator = payload.indexOf(';');
        setPenHyperlink(separator < 0 ? 0 : internHyperlink(payload.mid(separator + 1)));
        break;
    }
    case 4:
        answerColorQueries(payload, bellTerminated);
        break;
    case 104:
        // Entries back to the profile's colours: those listed, or all.
        if (payload.isEmpty()) {
            for (int index = 0; index < 256; ++index) {
                resetProgramColor(index);
            }
        }
        for (const QByteArray& item : payload.split(';')) {
            bool valid = false;
            const int index = item.toInt(&valid);
            if (valid && index >= 0 && index < 256) {
                resetProgramColor(index);
            }
        }
        break;
    case 10:
    case 11:
    case 12: {
        // Each item answers or sets the next colour in turn: 10 foreground, 11 background, 12 the
        // cursor.
        int index = command;
        for (const QByteArray& item : payload.split(';')) {
            if (index > 12) {
                break;
            }
            if (item == "?") {
                const TerminalRgb color = index == 10 ? palette.foreground
                    : index == 11                     ? palette.background
                                                      : palette.cursor;
                pendingOutput.append(colorAnswer(QByteArray::number(index), color, bellTerminated));
            } else {
                setProgramColor(256 + index - 10, item);
            }
            ++index;
        }
        break;
    }
    case 110:
    case 111:
    case 112:
        resetProgramColor(256 + command - 110);
        break;
    default:
        break;
    }
}

bool TerminalEmulator::Private::setProgramColor(int index, const QByteArray& spec)
{
    // rgb:R/G/B with one to four hex digits each, scaled; #RGB, #RRGGBB, #RRRGGGBBB, #RRRRGGGGBBBB
    // keep the high bits.
    int values[3] = {0, 0, 0};
    const auto hexValue = [](const QByteArray& digits, int& value) {
        bool valid = false;
        value = digits.toInt(&valid, 16);
        return valid && !digits.isEmpty() && digits.size() <= 4 && !digits.startsWith('+') && !digits.startsWith('-');
    };
    if (spec.startsWith("rgb:")) {
        const QList<QByteArray> parts = spec.mid(4).split('/');
        if (parts.size() != 3) {
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            int value = 0;
            if (!hexValue(parts[i], value)) {
                return false;
            }
            const int maximum = (1 << (4 * parts[i].size())) - 1;
            values[i] = (value * 255 + maximum / 2) / maximum;
        }
    } else if (spec.startsWith('#') && spec.size() > 1 && (spec.size() - 1) % 3 == 0 && spec.size() <= 13) {
        const int digits = static_cast<int>(spec.size() - 1) / 3;
        for (int i = 0; i < 3; ++i) {
            int value = 0;
            if (!hexValue(spec.mid(1 + i * digits, digits), value)) {
                return false;
            }
            values[i] = digits == 1 ? value << 4 : value >> (4 * (digits - 2));
        }
    } else {
        return false; // (colour names are not known here)
    }
    const TerminalRgb color{static_cast<std::uint8_t>(values[0]), static_cast<std::uint8_t>(values[1]),
                            static_cast<std::uint8_t>(values[2])};
    programColors.set(static_cast<std::size_t>(index));
    if (paletteEntry(palette, index) != color) {
        paletteEntry(palette, index) = color;
        allDirty = anyDirty = true;
    }
    return true;
}

void TerminalEmulator::Private::resetProgramColor(int index)
{
    if (!programColors.test(static_cast<std::size_t>(index))) {
        return;
    }
    programColors.reset(static_cast<std::size_t>(index));
    if (paletteEntry(palette, index) != paletteEntry(profilePalette, index)) {
        paletteEntry(palette, index) = paletteEntry(profilePalette, index);
        allDirty = anyDirty = true;
    }
}

void TerminalEmulator::Private::appendOsc(const char* from, const char* to)
{
    if (oscOverflow) {
        return;
    }
    if (osc.size() + (to - from) > MaxOscBytes) {
        oscOverflow = true;
        osc.clear();
        return;
    }
    osc.append(from, to - from);
}

void TerminalEmulator::Private::finishString()
{
    if (stringIsDcs && !dcsOverflow) {
        if (dcs == "$qm") {
            pendingOutput.append(renditionReport()); // the parser's pen is not the one in use
            return;
        }
        if (dcs == "$q\"q") {
            // The protection as DECSCA sets it: 1 on, 0 off (the parser says 2 for off).
            pendingOutput.append(protectedPen ? "\x1bP1$r1\"q\x1b\\" : "\x1bP1$r0\"q\x1b\\");
            return;
        }
        // Only status requests the parser answers correctly reach it, whole in one write.
        static const char* const known[] = {"$qr", "$qs", "$q q"};
        for (const char* request : known) {
            if (dcs == request) {
                const QByteArray sequence = "\x1bP" + dcs + "\x1b\\";
                feed(sequence.constData(), static_cast<size_t>(sequence.size()));
                return;
            }
        }
        if (dcs.startsWith("$q")) {
            pendingOutput.append("\x1bP0$r\x1b\\"); // a setting we do not report
        }
    }
}

void TerminalEmulator::Private::appendDcs(const char* from, const char* to)
{
    if (!stringIsDcs || dcsOverflow) {
        return;
    }
    if (dcs.size() + (to - from) > MaxDcsBytes) {
        dcsOverflow = true;
        return;
    }
    dcs.append(from, to - from);
}

} // namespace kestrova
