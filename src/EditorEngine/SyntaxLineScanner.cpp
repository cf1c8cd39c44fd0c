#include "EditorEngine/SyntaxLineScanner.h"

namespace kestrova {

namespace {

bool isShellMetacharacter(QChar c)
{
    switch (c.unicode()) {
    case ' ':
    case '\t':
    case '|':
    case '&':
    case ';':
    case '(':
    case ')':
    case '<':
    case '>':
        return true;
    default:
        return false;
    }
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether the apostrophe at `at` stands between two digits of a number literal ("1'000", "0xFF'FF").
bool isDigitSeparator(QStringView line, qsizetype at)
{
    if (at == 0 || at + 1 >= line.size() || !isHexDigit(line[at + 1])) {
        return false;
    }
    qsizetype start = at;
    while (start > 0 && (line[start - 1].isLetterOrNumber() || line[start - 1] == u'\'' || line[start - 1] == u'_'
                         || line[start - 1] == u'.')) {
        --start;
    }
    return start < at && line[start].isDigit() && line[at - 1].isLetterOrNumber();
}

// The offset just past the string opened by the quote at `at`, or -1 when it is not closed on the line.
qsizetype stringEnd(QStringView line, qsizetype at, bool escapes)
{
    const QChar quote = line[at];
    for (qsizetype i = at + 1; i < line.size(); ++i) {
        if (escapes && line[i] == u'\\') {
            ++i;
            continue;
        }
        if (line[i] == quote) {
            return i + 1;
        }
    }
    return -1;
}

// Whether the quote at `at` opens an attribute value: inside a tag, or after "=".
bool opensMarkupString(QStringView line, qsizetype at, bool insideTag)
{
    if (insideTag) {
        return true;
    }
    qsizetype before = at - 1;
    while (before >= 0 && line[before].isSpace()) {
        --before;
    }
    return before >= 0 && line[before] == u'=';
}

} // namespace

QList<SyntaxLineRegion> scanSyntaxLine(QStringView line, const SyntaxLineLexicon& lexicon)
{
    QList<SyntaxLineRegion> regions;
    const qsizetype size = line.size();
    bool insideTag = false;
    qsizetype i = 0;
    while (i < size) {
        const QChar c = line[i];
        const QStringView rest = line.sliced(i);

        if (lexicon.shellWords && c == u'\\') {
            i += 2;
            continue;
        }

        bool opened = false;
        for (const auto& [opening, closing] : lexicon.blockComments) {
            if (!rest.startsWith(opening)) {
                continue;
            }
            const qsizetype close = line.indexOf(closing, i + opening.size());
            if (close >= 0) {
                regions.append({i, close + closing.size(), EditorSyntaxTokenKind::comment});
                i = close + closing.size();
            } else {
                i += opening.size();
            }
            opened = true;
            break;
        }
        if (opened) {
            continue;
        }

        for (const QString& mark : lexicon.lineComments) {
            if (!rest.startsWith(mark)) {
                continue;
            }
            if (lexicon.shellWords && i > 0 && !isShellMetacharacter(line[i - 1])) {
                continue;
            }
            regions.append({i, size, EditorSyntaxTokenKind::comment});
            return regions;
        }

        if (lexicon.markup) {
            if (c == u'<' && i + 2 < size && line[i + 1] == u'!' && line[i + 2].isLetter()) {
                const qsizetype close = line.indexOf(u'>', i + 2);
                if (close >= 0) {
                    regions.append({i, close + 1, EditorSyntaxTokenKind::comment});
                    i = close + 1;
                    continue;
                }
            }
            if (c == u'<' && i + 1 < size && (line[i + 1].isLetter() || line[i + 1] == u'/')) {
                insideTag = true;
            } else if (c == u'>') {
                insideTag = false;
            }
        }

        if (lexicon.styleURLs && rest.startsWith(u"url(", Qt::CaseInsensitive) && i + 4 < size && line[i + 4] != u'"'
            && line[i + 4] != u'\'') {
            const qsizetype close = line.indexOf(u')', i + 4);
            i = close >= 0 ? close + 1 : size;
            continue;
        }

        if (lexicon.quotes.contains(c) && !(lexicon.digitSeparators && c == u'\'' && isDigitSeparator(line, i))
            && !(lexicon.markup && !opensMarkupString(line, i, insideTag))) {
            const bool escapes = !(lexicon.shellWords && c == u'\'');
            const qsizetype end = stringEnd(line, i, escapes);
            if (end >= 0) {
                regions.append({i, end, EditorSyntaxTokenKind::string});
                i = end;
                continue;
            }
        }
        ++i;
    }
    return regions;
}

} // namespace kestrova
