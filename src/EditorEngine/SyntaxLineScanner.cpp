#include "EditorEngine/SyntaxLineScanner.h"

#include <algorithm>
#include <iterator>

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

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Whether a "/" after the code character at `previous` (-1: none before it on the line) starts a
// regular expression rather than dividing.
bool regexMayStartAfter(QStringView line, qsizetype previous)
{
    if (previous < 0) {
        return true;
    }
    const QChar c = line[previous];
    if (isWordCharacter(c)) {
        qsizetype start = previous;
        while (start > 0 && isWordCharacter(line[start - 1])) {
            --start;
        }
        // Words after which an expression follows; after any other word (a name, a number) "/" divides.
        static const QStringView expressionWords[] = {u"return", u"typeof", u"instanceof", u"in",    u"of",
                                                      u"new",    u"delete", u"void",       u"throw", u"case",
                                                      u"do",     u"else",   u"yield",      u"await"};
        const QStringView word = line.sliced(start, previous + 1 - start);
        return std::find(std::begin(expressionWords), std::end(expressionWords), word) != std::end(expressionWords);
    }
    switch (c.unicode()) {
    case ')':
    case ']':
    case '}': // (a block's end, or a tag's attribute "{x} />")
    case '.':
    case '<': // a closing tag "</p>"
    case '/': // the end of a regular expression
    case '"':
    case '\'':
    case '`':
        return false;
    case '+':
    case '-':
        // "i++ / 2": after an increment a value stands.
        return !(previous > 0 && line[previous - 1] == c);
    default:
        return true;
    }
}

// The offset just past the regular expression opened by the "/" at `at` and its flags, or -1 when
// it is not closed on the line. A "/" inside a character class or after a backslash closes nothing.
qsizetype regexEnd(QStringView line, qsizetype at)
{
    bool inClass = false;
    for (qsizetype i = at + 1; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'\\') {
            ++i;
        } else if (c == u'[') {
            inClass = true;
        } else if (c == u']') {
            inClass = false;
        } else if (c == u'/' && !inClass) {
            qsizetype end = i + 1;
            while (end < line.size() && line[end].isLetter()) {
                ++end;
            }
            return end;
        }
    }
    return -1;
}

} // namespace

QList<SyntaxLineRegion> scanSyntaxLine(QStringView line, const SyntaxLineLexicon& lexicon)
{
    QList<SyntaxLineRegion> regions;
    const qsizetype size = line.size();
    bool insideTag = false;
    // The last character of code before `i` (not a space, not in a comment): a string's closing quote
    // or a regular expression's last character stands for the value it is.
    qsizetype previous = -1;
    qsizetype i = 0;
    while (i < size) {
        const QChar c = line[i];
        const QStringView rest = line.sliced(i);

        if (lexicon.shellWords && c == u'\\') {
            i += 2;
            continue;
        }
        // Bash's $'...' strings take backslash escapes ($'it\'s').
        if (lexicon.shellWords && c == u'$' && i + 1 < size && line[i + 1] == u'\'') {
            if (const qsizetype end = stringEnd(line, i + 1, true); end >= 0) {
                regions.append({i, end, EditorSyntaxTokenKind::string});
                i = end;
                continue;
            }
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
                previous = end - 1;
                i = end;
                continue;
            }
        }

        if (lexicon.regexLiterals && c == u'/' && regexMayStartAfter(line, previous)) {
            if (const qsizetype end = regexEnd(line, i); end >= 0) {
                regions.append({i, end, EditorSyntaxTokenKind::string});
                previous = end - 1;
                i = end;
                continue;
            }
        }
        if (!c.isSpace()) {
            previous = i;
        }
        ++i;
    }
    return regions;
}

} // namespace kestrova
