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
    case 10:
    case 11:
    case 12: {
        // Each item answers or sets the next colour in turn: 10 foreground, 11 background, 12 the
        // cursor.
        int index = command;
        for (const QByteArray& item : payload.split(';')) {
            if (item == "?" && index <= 12) {
                const TerminalRgb color = index == 10 ? palette.foreground
                    : index == 11                     ? palette.background
                                                      : palette.cursor;
                pendingOutput.append(colorAnswer(QByteArray::number(index), color, bellTerminated));
            }
            ++index;
        }
        break;
    }
    default:
        break;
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
        // Only status requests the parser answers correctly reach it, whole in one write.
        static const char* const known[] = {"$qr", "$qs", "$q q", "$q\"q"};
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
