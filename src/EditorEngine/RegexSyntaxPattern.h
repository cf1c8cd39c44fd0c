#pragma once

#include <QString>
#include <QStringView>

namespace kestrova::editor {

// Grammar patterns are written with ICU meanings; Qt's engine (PCRE2) gives some constructs other
// meanings once text leaves printable ASCII. The colouring runs each pattern in two forms:
//
//   - as written (only ICU's code point escapes converted), without Unicode properties, on lines of
//     printable ASCII and tabs only, where the two engines agree on every construct below (the
//     common case, and the fast one);
//   - rewritten by icuCompatiblePattern() on every other line.
//
// The rewrite, outside character classes:
//   \w \W     ICU's word characters: Alphabetic, marks, decimal digits, connector punctuation, ZWNJ
//             and ZWJ (PCRE2's Unicode \w leaves out marks, so "é" spelled with a combining accent
//             would split a word);
//   \s \S     White_Space exactly;
//   \b \B     ICU's boundary: never before a grapheme extender or format character, and the
//             character before the position is found by skipping such characters (up to three; a
//             longer run counts as part of a word);
//   .         any character but a line terminator (LF, VT, FF, CR, NEL, LS, PS), unless an inline
//             (?s) is present;
//   $         the end of the text or before a final line terminator, unless an inline (?m) is present;
//   \uhhhh, \Uhhhhhhhh   ICU's code point escapes, as \x{...}.
// Inside a class, \w and \s become the same sets. \d and \D anywhere, and \W and \S inside classes,
// keep PCRE2's Unicode meanings (the Unicode property option is set on the rewritten form): the same
// as ICU's for \d, close for the rest. \Q...\E and (?#...) are copied untouched. Not translated:
// ICU's nested sets and set operators inside classes, its \N{name} escape, and case folding that maps
// one character to several (Qt's engine folds character by character).
enum class RegexSyntaxPatternForm { anyText, plainAsciiText };
QString icuCompatiblePattern(QStringView pattern, RegexSyntaxPatternForm form = RegexSyntaxPatternForm::anyText);

// Characters of which every match must contain at least one: the first character of each top-level
// alternative, when each begins (after \b, ^ or look-around assertions) with a literal ASCII
// character that is not optional. Empty when that cannot be shown, and for case-insensitive patterns.
// A line holding none of them cannot match, and the pattern need not run on it.
QString requiredCharacters(QStringView pattern, bool caseInsensitive);

// True when every unit is a printable ASCII character or a tab: the lines the unmodified pattern can
// run on.
bool isPlainAsciiText(QStringView text);

// The text with every unpaired surrogate replaced by U+FFFD, one unit for one, so offsets stay valid.
// Qt's engine refuses to match text with unpaired surrogates at all; ICU treats such a unit as a
// character of its own, which U+FFFD stands in for (neither is a word, digit or space character).
QString withPairedSurrogates(QStringView text);
bool hasUnpairedSurrogate(QStringView text);

} // namespace kestrova::editor
