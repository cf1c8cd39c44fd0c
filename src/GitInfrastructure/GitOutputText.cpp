/*
 * Turns git's text output into pieces, names and numbers, and turns names back into git's quoted
 * form. The splitters copy nothing: their pieces are views into the caller's text, which must
 * outlive them. Path decoding and quoting both work on the name's bytes through fileNameEncoding,
 * since git's escapes stand for bytes and not for characters. Nothing here keeps state between
 * calls, and input that does not fit comes back unchanged or as no value.
 */
#include "GitInfrastructure/GitOutputText.h"

#include "FileSystemDomain/FileNameEncoding.h"

#include <QByteArray>

namespace kestrova::gitoutput {

// "a\n\nb\n" gives "a", "" and "b": after the last LF `start` equals the size, so the loop ends
// without an extra line. Empty text gives no lines.
QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            end = size;
        }
        lines.append(text.sliced(start, end - start));
        start = end + 1;
    }
    return lines;
}

QList<QStringView> splitNonEmpty(QStringView text, QChar separator)
{
    QList<QStringView> pieces;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start <= size) {
        qsizetype end = text.indexOf(separator, start);
        if (end < 0) {
            end = size;
        }
        if (end > start) {
            pieces.append(text.sliced(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// Stops one piece short of the limit, so that the rest of the line can become the last piece
// unsplit. "a b  c" with a limit of 2 gives "a" and "b  c". When nothing is left after a separator
// there is no last piece, so callers must check the count before indexing.
Fields splitFields(QStringView line, qsizetype maxPieces)
{
    Fields pieces;
    if (maxPieces <= 0) {
        return pieces;
    }
    const qsizetype size = line.size();
    qsizetype pos = 0;
    while (pos < size && pieces.size() < maxPieces - 1) {
        if (line.at(pos) == QLatin1Char(' ')) {
            ++pos;
            continue;
        }
        qsizetype end = line.indexOf(QLatin1Char(' '), pos);
        if (end < 0) {
            end = size;
        }
        pieces.append(line.sliced(pos, end - pos));
        pos = end + 1;
    }
    if (pos < size) {
        pieces.append(line.sliced(pos));
    }
    return pieces;
}

QString unquotePath(QStringView text)
{
    const qsizetype size = text.size();
    // The size check keeps a lone quote character from passing as both the opening and the closing
    // quote.
    if (size < 2 || text.front() != QLatin1Char('"') || text.back() != QLatin1Char('"')) {
        return text.toString();
    }
    // Bytes are gathered first and decoded once at the end, because one character may span several
    // escapes: \303\251 is two bytes but one letter in UTF-8.
    QByteArray bytes;
    bytes.reserve(size);
    const QStringView body = text.sliced(1, size - 2);
    qsizetype i = 0;
    const qsizetype n = body.size();
    while (i < n) {
        const QChar c = body.at(i);
        if (c == QLatin1Char('"')) {
            return text.toString(); // an unescaped quote inside: not one quoted string
        }
        if (c != QLatin1Char('\\')) {
            // Plain characters: ASCII, or raw text when the user's git printed UTF-8 unescaped.
            qsizetype runEnd = i + 1;
            while (runEnd < n && body.at(runEnd) != QLatin1Char('\\') && body.at(runEnd) != QLatin1Char('"')) {
                ++runEnd;
            }
            bytes.append(fileNameEncoding::encode(body.sliced(i, runEnd - i)));
            i = runEnd;
            continue;
        }
        // A backslash at the end of the body escapes the closing quote, so the string was never
        // closed.
        if (i + 1 >= n) {
            return text.toString();
        }
        const char16_t escape = body.at(i + 1).unicode();
        char byte = 0;
        switch (escape) {
        case u'a': byte = '\a'; break;
        case u'b': byte = '\b'; break;
        case u't': byte = '\t'; break;
        case u'n': byte = '\n'; break;
        case u'v': byte = '\v'; break;
        case u'f': byte = '\f'; break;
        case u'r': byte = '\r'; break;
        case u'"': byte = '"'; break;
        case u'\\': byte = '\\'; break;
        default: {
            // An octal escape needs all three digits, at i + 1 to i + 3, inside the body.
            if (i + 3 >= n) {
                return text.toString();
            }
            const char16_t d0 = escape;
            const char16_t d1 = body.at(i + 2).unicode();
            const char16_t d2 = body.at(i + 3).unicode();
            // A first digit of at most 3 keeps the value within one byte: \377 is 255.
            if (d0 < u'0' || d0 > u'3' || d1 < u'0' || d1 > u'7' || d2 < u'0' || d2 > u'7') {
                return text.toString();
            }
            bytes.append(static_cast<char>(((d0 - u'0') << 6) | ((d1 - u'0') << 3) | (d2 - u'0')));
            i += 4;
            continue;
        }
        }
        bytes.append(byte);
        i += 2;
    }
    return fileNameEncoding::decode(bytes);
}

QString quotePath(QStringView path, bool quoteNonAscii)
{
    const QByteArray bytes = fileNameEncoding::encode(path);
    QByteArray out;
    bool needsQuotes = false;
    for (const char ch : bytes) {
        // Plain char may be signed; without the cast, bytes past ASCII would be negative and miss
        // the range tests below.
        const auto byte = static_cast<unsigned char>(ch);
        switch (byte) {
        // Here `continue` moves on to the next byte of the name, past the octal and plain handling
        // after the switch.
        case '\a': out.append("\\a"); needsQuotes = true; continue;
        case '\b': out.append("\\b"); needsQuotes = true; continue;
        case '\t': out.append("\\t"); needsQuotes = true; continue;
        case '\n': out.append("\\n"); needsQuotes = true; continue;
        case '\v': out.append("\\v"); needsQuotes = true; continue;
        case '\f': out.append("\\f"); needsQuotes = true; continue;
        case '\r': out.append("\\r"); needsQuotes = true; continue;
        case '"': out.append("\\\""); needsQuotes = true; continue;
        case '\\': out.append("\\\\"); needsQuotes = true; continue;
        default:
            break;
        }
        // Octal escapes are always three digits wide, so a digit that follows in the name is not
        // read as part of them. Byte 0xC3 gives 3, 0 and 3, written \303.
        if (byte < 0x20 || byte == 0x7f || (byte > 0x7f && quoteNonAscii)) {
            out.append('\\');
            out.append(static_cast<char>('0' + ((byte >> 6) & 7)));
            out.append(static_cast<char>('0' + ((byte >> 3) & 7)));
            out.append(static_cast<char>('0' + (byte & 7)));
            needsQuotes = true;
        } else {
            out.append(ch);
        }
    }
    if (!needsQuotes) {
        return path.toString();
    }
    // Unescaped bytes past ASCII (quoteNonAscii off) are the name's own: read them back as a name.
    return QLatin1Char('"') + fileNameEncoding::decode(out) + QLatin1Char('"');
}

std::optional<qint64> parseDecimal(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        i = 1;
    }
    if (i >= text.size()) {
        return std::nullopt;
    }
    // Accumulate as a negative number so that the most negative value reads too.
    qint64 value = 0;
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c - u'0';
        // The first test keeps value * 10 from overflowing, the second keeps the subtraction below
        // from doing so. At -922337203685477580 a further digit 8 just reaches the minimum and
        // passes, while 9 is refused.
        if (value < minimum / 10 || value * 10 < minimum + digit) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    // 9223372036854775808 without a minus sign ends up here: it has no positive counterpart in 64
    // bits, and negating it would overflow.
    if (value == minimum) {
        return std::nullopt;
    }
    return -value;
}

} // namespace kestrova::gitoutput
