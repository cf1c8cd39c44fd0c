/*
 * Translates patterns written for ICU into ones that Qt's PCRE engine reads with the same meaning,
 * and answers small questions about patterns and text that let a highlighter skip work.
 * icuCompatiblePattern walks a pattern once, tracking whether it is inside a character class, and
 * replaces escapes, dots and dollars as the requested form demands. requiredCharacters splits a
 * pattern into alternatives and reads the first literal of each. The text functions decide which
 * form suits a line and repair lone surrogates. All of them are free of shared state.
 */
#include "EditorEngine/RegexSyntaxPattern.h"

#include <QList>

namespace kestrova::editor {

namespace {

// Class contents: ICU's word characters, grapheme extenders and format characters (which word
// boundaries look through), and White_Space.
const char16_t kWordSet[] = u"\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}";
// Extenders such as combining accents belong to the character before them, so a boundary is not
// allowed just ahead of one.
const char16_t kExtendSet[] = u"\\p{Grapheme_Extend}\\p{Cf}";
const char16_t kSpaceSet[] = u"\\x{09}-\\x{0D}\\x{85}\\p{Z}";
const char16_t kLineTerminators[] = u"\\x{0A}-\\x{0D}\\x{85}\\x{2028}\\x{2029}";

// The constants hold bare contents so that they can stand alone in brackets here or be added to a
// class the pattern has already opened.
QString set(const char16_t* contents, bool negated = false)
{
    return (negated ? u"[^"_qs : u"["_qs) + QString::fromUtf16(contents) + u']';
}

// The character before the position, skipping up to three extenders, is a word character.
QString previousIsWord()
{
    // PCRE wants a fixed length for each lookbehind alternative, so a repeat of open length is not
    // possible; zero, one, two and three extenders are spelled out instead. The base refuses
    // extenders, so that it lands on the character they attach to. The last branch accepts four
    // extenders in a row without looking further back.
    const QString word = set(kWordSet);
    const QString extend = set(kExtendSet);
    const QString base = u"(?!"_qs + extend + u')' + word;
    return u"(?<="_qs + base + u'|' + base + extend + u'|' + base + extend + u"{2}|"_qs + base + extend + u"{3}|"_qs
        + extend + u"{4})"_qs;
}

QString wordBoundary(bool negated)
{
    const QString previousWord = previousIsWord();
    QString previousNotWord = previousWord;
    // Relies on previousIsWord starting with exactly "(?<="; a change to its opening must be
    // matched here. At the start of the text the negative form succeeds, as there is nothing
    // before.
    previousNotWord.replace(3, 1, u'!'); // "(?<=" -> "(?<!"
    const QString word = set(kWordSet);
    const QString extend = set(kExtendSet);
    // A boundary needs a word character on exactly one side. Before "foo" at the start of a line
    // there is none behind and "f" ahead, so the second branch holds.
    if (!negated) {
        return u"(?:(?!"_qs + extend + u")(?:"_qs + previousWord + u"(?!"_qs + word + u")|"_qs + previousNotWord
            + u"(?="_qs + word + u")))"_qs;
    }
    // The exact opposite of the form above: ahead of an extender, or with both sides word, or both
    // sides not word. The two must be changed together.
    return u"(?:(?="_qs + extend + u")|"_qs + previousWord + u"(?="_qs + word + u")|"_qs + previousNotWord + u"(?!"_qs
        + word + u"))"_qs;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Inline option groups such as "(?s)", "(?is:" or "(?-m)": which letters they switch on.
void scanInlineOptions(QStringView pattern, bool& dotAll, bool& multiline)
{
    for (qsizetype i = 0; i + 2 < pattern.size(); ++i) {
        // Skips the escaped character, so that "\(?s" is not taken for an option group.
        if (pattern[i] == u'\\') {
            ++i;
            continue;
        }
        if (pattern[i] != u'(' || pattern[i + 1] != u'?') {
            continue;
        }
        // Letters after a "-" are switched off and set nothing: "(?is:" sets dotAll, "(?m-s)" sets
        // only multiline. Once set, a flag is not cleared by a later group. Other constructs such
        // as "(?:" or "(?=" end the loop at their first sign.
        bool on = true;
        qsizetype j = i + 2;
        for (; j < pattern.size(); ++j) {
            const QChar c = pattern[j];
            if (c == u'-') {
                on = false;
            } else if (c == u's') {
                dotAll = dotAll || on;
            } else if (c == u'm') {
                multiline = multiline || on;
            } else if (!c.isLetter() && c != u'^') {
                break;
            }
        }
    }
}

} // namespace

QString icuCompatiblePattern(QStringView pattern, RegexSyntaxPatternForm form)
{
    const bool anyText = form == RegexSyntaxPatternForm::anyText;
    bool dotAll = false;
    bool multiline = false;
    scanInlineOptions(pattern, dotAll, multiline);

    QString out;
    out.reserve(pattern.size() * 2);
    bool inClass = false;
    const qsizetype size = pattern.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = pattern[i];
        if (c == u'\\' && i + 1 < size) {
            const QChar next = pattern[i + 1];
            // From here the index stands on the escaped character, so the loop's own step moves
            // past the pair.
            ++i;
            if (next == u'Q') {
                // Quoted text runs to \E or the end, copied as it is.
                const qsizetype end = pattern.indexOf(u"\\E", i + 1);
                // An unclosed quote takes the rest of the pattern. Copying it whole keeps dots,
                // dollars and brackets in it literal.
                const qsizetype stop = end < 0 ? size : end + 2;
                out += pattern.sliced(i - 1, stop - (i - 1));
                i = stop - 1;
                continue;
            }
            if (next == u'u' || next == u'U') {
                const qsizetype digits = next == u'u' ? 4 : 8;
                bool hex = i + digits < size;
                for (qsizetype k = 1; hex && k <= digits; ++k) {
                    hex = isHexDigit(pattern[i + k]);
                }
                if (hex) {
                    out += u"\\x{"_qs;
                    out += pattern.sliced(i + 1, digits);
                    out += u'}';
                    i += digits;
                    continue;
                }
            }
            // On printable ASCII and tabs the engine's own \w, \s and \b already mean the same, so
            // the short forms stay.
            if (!anyText) {
                out += c;
                out += next;
                continue;
            }
            // Inside a class the bare contents are added, since the surrounding brackets, and a
            // possible negation, already exist: "[\w-]" gains the word set and keeps its hyphen.
            if (inClass) {
                if (next == u'w') {
                    out += QString::fromUtf16(kWordSet);
                } else if (next == u's') {
                    out += QString::fromUtf16(kSpaceSet);
                } else {
                    out += c;
                    out += next;
                }
                continue;
            }
            switch (next.unicode()) {
            case u'w':
                out += set(kWordSet);
                break;
            case u'W':
                out += set(kWordSet, true);
                break;
            case u's':
                out += set(kSpaceSet);
                break;
            case u'S':
                out += set(kSpaceSet, true);
                break;
            case u'b':
                out += wordBoundary(false);
                break;
            case u'B':
                out += wordBoundary(true);
                break;
            // Other escapes, \d among them, are left to the engine and its options.
            default:
                out += c;
                out += next;
                break;
            }
            continue;
        }
        // Within a class, dots, dollars and parentheses are ordinary members, so this branch must
        // come before the ones that translate them.
        if (inClass) {
            if (c == u'[' && i + 1 < size && pattern[i + 1] == u':') {
                // A POSIX class such as [:alpha:], copied whole.
                const qsizetype end = pattern.indexOf(u":]", i + 2);
                // Copying past ":]" keeps its bracket from ending the surrounding class. Without a
                // closing ":]" the "[" is an ordinary member.
                if (end >= 0) {
                    out += pattern.sliced(i, end + 2 - i);
                    i = end + 1;
                    continue;
                }
            }
            if (c == u']') {
                inClass = false;
            }
            out += c;
            continue;
        }
        if (c == u'[') {
            inClass = true;
            out += c;
            // A "]" right after "[" or "[^" is a member, not the end.
            if (i + 1 < size && pattern[i + 1] == u'^') {
                out += pattern[++i];
            }
            // In "[]a]" the first "]" is copied here; otherwise the class would seem closed and
            // "a]" would be treated as pattern text.
            if (i + 1 < size && pattern[i + 1] == u']') {
                out += pattern[++i];
            }
            continue;
        }
        // A comment group runs to the first ")" and is copied whole, so that a bracket in it does
        // not open a class.
        if (c == u'(' && pattern.sliced(i).startsWith(u"(?#")) {
            const qsizetype end = pattern.indexOf(u')', i);
            const qsizetype stop = end < 0 ? size : end + 1;
            out += pattern.sliced(i, stop - i);
            i = stop - 1;
            continue;
        }
        // With dot-matches-all switched on, the dot stays as written. The ASCII form needs no
        // change either, since its lines hold none of these terminators.
        if (c == u'.' && !dotAll && anyText) {
            out += set(kLineTerminators, true);
            continue;
        }
        if (c == u'$' && !multiline && anyText) {
            // Stays zero-width through the lookahead: it holds at the very end or ahead of one
            // final terminator, so "a$" matches in "a" followed by U+2028. In multiline patterns
            // the dollar is left as it is.
            out += u"(?="_qs + set(kLineTerminators) + u"?\\z)"_qs;
            continue;
        }
        out += c;
    }
    return out;
}

namespace {

// The index just past the group that opens at `open`, or -1 when it is not closed.
qsizetype groupEnd(QStringView pattern, qsizetype open)
{
    // Parentheses count only outside classes and escapes. For "(a(b)c)d" opened at 0, the depth
    // goes 1, 2, 1, 0 and the result is 7, the index of "d".
    int depth = 0;
    bool inClass = false;
    for (qsizetype i = open; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\') {
            ++i;
        } else if (inClass) {
            inClass = c != u']';
        } else if (c == u'[') {
            inClass = true;
            if (i + 1 < pattern.size() && pattern[i + 1] == u'^') {
                ++i;
            }
            if (i + 1 < pattern.size() && pattern[i + 1] == u']') {
                ++i;
            }
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && --depth == 0) {
            return i + 1;
        }
    }
    return -1;
}

// The top-level alternatives of a pattern.
QList<QStringView> alternatives(QStringView pattern)
{
    // Bars inside groups and classes do not split: "a|(b|c)|d" gives "a", "(b|c)" and "d". An
    // empty pattern still gives one empty part, so an empty list means a group was not closed.
    QList<QStringView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\') {
            ++i;
        } else if (c == u'(') {
            const qsizetype end = groupEnd(pattern, i);
            if (end < 0) {
                return {};
            }
            // Stops on the closing parenthesis, because the loop adds one more step.
            i = end - 1;
        } else if (c == u'[') {
            // Skipped as a group would be: find its end with the same scanner.
            qsizetype j = i + 1;
            if (j < pattern.size() && pattern[j] == u'^') {
                ++j;
            }
            if (j < pattern.size() && pattern[j] == u']') {
                ++j;
            }
            for (; j < pattern.size() && pattern[j] != u']'; ++j) {
                if (pattern[j] == u'\\') {
                    ++j;
                }
            }
            i = j;
        } else if (c == u'|') {
            parts.append(pattern.sliced(start, i - start));
            start = i + 1;
        }
    }
    parts.append(pattern.sliced(start));
    return parts;
}

// The literal character an alternative must begin with, or a null character.
QChar leadingLiteral(QStringView alternative)
{
    // Gives up with a null character whenever the start is not one plain literal: "\bfoo" gives
    // "f" and "\/\/" gives "/", but "(foo)", "[ab]" and "\d" give none. Giving up costs only
    // speed, while a wrong letter would suppress real matches.
    qsizetype i = 0;
    const qsizetype size = alternative.size();
    // Zero-width items first.
    while (i < size) {
        // These items consume nothing, so whatever follows them is still the first character of
        // the match.
        if (alternative[i] == u'^') {
            ++i;
        } else if (alternative[i] == u'\\' && i + 1 < size
                   && (alternative[i + 1] == u'b' || alternative[i + 1] == u'B')) {
            i += 2;
        } else if (alternative.sliced(i).startsWith(u"(?=") || alternative.sliced(i).startsWith(u"(?!")
                   || alternative.sliced(i).startsWith(u"(?<=") || alternative.sliced(i).startsWith(u"(?<!")) {
            const qsizetype end = groupEnd(alternative, i);
            if (end < 0) {
                return {};
            }
            i = end;
        } else {
            break;
        }
    }
    if (i >= size) {
        return {};
    }
    QChar literal;
    qsizetype next = i + 1;
    const QChar c = alternative[i];
    if (c == u'\\') {
        if (i + 1 >= size) {
            return {};
        }
        const QChar escaped = alternative[i + 1];
        // Only escaped punctuation stands for itself; letters and digits are classes or references.
        if (escaped.unicode() > 0x7E || escaped.unicode() < 0x21 || escaped.isLetterOrNumber()) {
            return {};
        }
        literal = escaped;
        next = i + 2;
    } else if (c.unicode() >= 0x20 && c.unicode() <= 0x7E && !QStringView(u"^$.|?*+()[]{}").contains(c)) {
        literal = c;
    } else {
        return {};
    }
    // An optional first character proves nothing.
    if (next < size) {
        // In "x?y", "x*y" or "x{0,2}y" a match may begin without the x. A "+" needs at least one
        // and is fine.
        const QChar quantifier = alternative[next];
        if (quantifier == u'?' || quantifier == u'*'
            || (quantifier == u'{' && next + 1 < size && alternative[next + 1] == u'0')) {
            return {};
        }
    }
    return literal;
}

} // namespace

QString requiredCharacters(QStringView pattern, bool caseInsensitive)
{
    // Inline options may change what follows (case, extended syntax); so may a pattern that begins with one.
    if (caseInsensitive || pattern.contains(u"(?i") || pattern.contains(u"(?x") || pattern.contains(u"(?-")
        || pattern.contains(u"(?^") || pattern.contains(u"\\Q")) {
        return {};
    }
    QString characters;
    const QList<QStringView> parts = alternatives(pattern);
    if (parts.isEmpty()) {
        return {};
    }
    for (const QStringView part : parts) {
        const QChar literal = leadingLiteral(part);
        // One unknown alternative spoils the whole answer, since a match through it needs none of
        // the characters found for the others. When all are known they add up: a pattern for
        // double-quoted or single-quoted text yields both quote characters.
        if (literal.isNull()) {
            return {};
        }
        if (!characters.contains(literal)) {
            characters += literal;
        }
    }
    return characters;
}

bool isPlainAsciiText(QStringView text)
{
    // Branch-free over the units so the loop vectorises; printable is 0x20...0x7E.
    bool plain = true;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Unsigned subtraction turns both limits into one comparison: 0x7E gives 0x5E and passes,
        // 0x7F gives 0x5F and fails, and units below 0x20 wrap to huge values. Tab is let in
        // separately. Empty text counts as plain.
        plain &= (unit - 0x20u < 0x5Fu) | (unit == 0x09);
    }
    return plain;
}

bool hasUnpairedSurrogate(QStringView text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate()) {
            continue;
        }
        // A high unit followed by a low one is a proper pair and is stepped over together; a low
        // unit reached on its own, or a high one without its partner, is unpaired.
        if (c.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

QString withPairedSurrogates(QStringView text)
{
    // Works on a copy and pairs units by the same rule as hasUnpairedSurrogate; the two must
    // agree, or a line reported as broken could stay so.
    QString result = text.toString();
    const qsizetype size = result.size();
    QChar* units = result.data();
    for (qsizetype i = 0; i < size; ++i) {
        if (!units[i].isSurrogate()) {
            continue;
        }
        if (units[i].isHighSurrogate() && i + 1 < size && units[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        // Replaces one unit by one unit, so offsets found in the result also fit the original
        // text.
        units[i] = QChar(QChar::ReplacementCharacter);
    }
    return result;
}

} // namespace kestrova::editor
