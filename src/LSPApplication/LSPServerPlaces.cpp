/*
 * Converts between character counts in the server's encoding and the editor's 1-based UTF-16
 * columns, and checks a server's range against a text. placedRange finds the line of each end and
 * hands it to editorColumn; serverCharacter goes the other way, and both walk the line with
 * stepAt, one code point at a time. A place outside the text or inside a character is refused with
 * a reason, not moved to a neighbour. isWholeText separately looks for unpaired surrogates.
 */
#include "LSPApplication/LSPServerPlaces.h"

namespace kestrova::lspconversion {

namespace {

// One character of `line` at `index`: its code point's width in UTF-16 units and in the encoding's.
// An unpaired surrogate counts as the one unit it is (three bytes, as it would be written).
struct Step {
    qsizetype utf16Units = 1;
    qint64 encodedUnits = 1;
};

// `index` must lie inside the line and at the start of a character; a caller that adds utf16Units
// each time keeps to that.
Step stepAt(QStringView line, qsizetype index, PositionEncoding encoding)
{
    const char16_t unit = line[index].unicode();
    const bool pair = QChar::isHighSurrogate(unit) && index + 1 < line.size()
        && QChar::isLowSurrogate(line[index + 1].unicode());
    const char32_t codePoint = pair ? QChar::surrogateToUcs4(unit, line[index + 1].unicode()) : unit;
    const qsizetype utf16Units = pair ? 2 : 1;
    switch (encoding) {
    case PositionEncoding::utf16:
        return {utf16Units, utf16Units};
    case PositionEncoding::utf32:
        return {utf16Units, 1};
    case PositionEncoding::utf8:
        break;
    }
    // "é" (U+00E9) takes 2 bytes, "€" (U+20AC) 3, and U+1F600 takes 4 bytes for its 2 UTF-16
    // units.
    const qint64 bytes = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
    return {utf16Units, bytes};
}

} // namespace

std::optional<qint64> editorColumn(QStringView line, qint64 character, PositionEncoding encoding, QString* refusal)
{
    const auto refuse = [refusal](QString why) -> std::optional<qint64> {
        if (refusal != nullptr) {
            *refusal = std::move(why);
        }
        return std::nullopt;
    };
    if (character < 0) {
        return refuse(QStringLiteral("character %1 is negative").arg(character));
    }
    qint64 counted = 0;
    qsizetype index = 0;
    // In UTF-8, character 3 of "aé" counts 1 then 3 and gives column 3. Character 2 also stops at
    // 3, overshoots, and is refused below. A character equal to the line's length ends the loop
    // before the bounds check, so the line's end is accepted.
    while (counted < character) {
        if (index >= line.size()) {
            return refuse(QStringLiteral("character %1 is past the end of the line").arg(character));
        }
        const Step step = stepAt(line, index, encoding);
        counted += step.encodedUnits;
        index += step.utf16Units;
    }
    if (counted != character) {
        return refuse(QStringLiteral("character %1 falls inside a character").arg(character));
    }
    return index + 1;
}

qint64 serverCharacter(QStringView line, qint64 column, PositionEncoding encoding)
{
    // Column 0 or less becomes the start, and a column past the end becomes the line's length.
    const qsizetype end = qBound<qint64>(0, column - 1, line.size());
    if (encoding == PositionEncoding::utf16) {
        return end;
    }
    qint64 counted = 0;
    qsizetype index = 0;
    // A column between the halves of a surrogate pair counts the whole pair.
    while (index < end) {
        const Step step = stepAt(line, index, encoding);
        counted += step.encodedUnits;
        index += step.utf16Units;
    }
    return counted;
}

PlacedRange placedRange(const LSPRange& range, const TextBuffer& text, PositionEncoding encoding)
{
    EditorPosition ends[2];
    const LSPPosition* given[2] = {&range.start, &range.end};
    QString scratch;
    for (int which = 0; which < 2; ++which) {
        const LSPPosition& place = *given[which];
        const char* name = which == 0 ? "start" : "end";
        if (place.line == text.lineCount() && place.character == 0 && text.utf16Length() > 0
            && !text.lineBreak(text.lineCount()).isEmpty()) {
            // Just after the text's last line break: the end of the text.
            ends[which] = text.position(text.utf16Length());
            continue;
        }
        if (place.line < 0 || place.line >= text.lineCount()) {
            return {std::nullopt, QStringLiteral("its %1 is on line %2 of a text of %3 lines")
                                      .arg(QLatin1String(name))
                                      .arg(place.line + 1)
                                      .arg(text.lineCount())};
        }
        const qint64 line = place.line + 1;
        const QStringView content = text.view(text.lineStartOffset(line), text.lineContentLength(line), scratch);
        QString why;
        const std::optional<qint64> column = editorColumn(content, place.character, encoding, &why);
        if (!column) {
            return {std::nullopt, QStringLiteral("its %1 on line %2: %3").arg(QLatin1String(name)).arg(line).arg(why)};
        }
        ends[which] = EditorPosition(line, *column);
    }
    // A backwards range is turned around here; completion edits have been refused for that
    // earlier, in completionEditViolation.
    if (ends[1] < ends[0]) {
        std::swap(ends[0], ends[1]);
    }
    return {EditorRange::unordered(ends[0], ends[1]), QString()};
}

bool isWholeText(QStringView text)
{
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index].unicode();
        if (QChar::isHighSurrogate(unit)) {
            // The bounds test must come first, as a high surrogate may be the last unit.
            if (index + 1 >= text.size() || !QChar::isLowSurrogate(text[index + 1].unicode())) {
                return false;
            }
            // Skips the low half, which would otherwise be taken for an unpaired one.
            ++index;
        } else if (QChar::isLowSurrogate(unit)) {
            return false;
        }
    }
    return true;
}

} // namespace kestrova::lspconversion
