#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <limits>
#include <optional>

namespace kestrova::gitoutput {

// Splits git output into lines at LF only: git's record separator. CR, form feeds and Unicode line
// separators are data (a CRLF file keeps its CR in the line). A final LF ends the last line and
// yields no extra empty line. Empty lines are kept.
QList<QStringView> splitLines(QStringView text);

// Splits at `separator`, dropping empty pieces.
QList<QStringView> splitNonEmpty(QStringView text, QChar separator);

// Splits a line at spaces, dropping empty pieces, into at most `maxPieces` pieces: the last piece is
// the rest of the line after the separator that ended the piece before it, spaces included.
using Fields = QVarLengthArray<QStringView, 12>;
Fields splitFields(QStringView line, qsizetype maxPieces);

// Decodes a path as git prints it. A path git had to quote is wrapped in double quotes with C escapes
// (\a \b \t \n \v \f \r \" \\ and \ooo octal bytes) over the name's bytes; the decoded bytes come
// back as text with escapes for those that are not UTF-8 (fileNameEncoding), so that the path handed
// back to git names the same file. A path that is not one well-formed quoted string comes back unchanged.
QString unquotePath(QStringView text);

// Quotes a path (text with escaped bytes) the way git does: unchanged when nothing needs an escape,
// else wrapped in double quotes. Bytes of non-ASCII letters are escaped unless `quoteNonAscii` is off (core.quotePath=false).
QString quotePath(QStringView path, bool quoteNonAscii = true);

// A strict decimal reader: an optional "+" or "-", then ASCII digits only. Anything else, an empty
// text or a value outside 64 bits gives no value.
std::optional<qint64> parseDecimal(QStringView text);

inline qint64 saturatingIncrement(qint64 value)
{
    return value == std::numeric_limits<qint64>::max() ? value : value + 1;
}

} // namespace kestrova::gitoutput
