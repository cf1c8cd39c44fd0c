#pragma once

#include "EditorDomain/EditorSyntaxTokenKind.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

namespace kestrova {

// How a language writes strings and comments on one line. The regular-expression rules of a grammar
// find words anywhere; strings and comments are found by reading the line from its start, so that a
// comment mark inside a string, a quote inside a comment or an apostrophe in prose is read as what it
// is at that place.
struct SyntaxLineLexicon {
    // Marks that comment out the rest of the line ("//", "#").
    QStringList lineComments;
    // Opening and closing marks of comments that close on the same line ("/*" and "*/"); an opening
    // left unclosed on its line is no comment.
    QList<std::pair<QString, QString>> blockComments;
    // The characters that open and close a string, each closing its own; a backslash escapes the next
    // character inside one. A quote left unclosed on its line opens nothing.
    QString quotes;
    // Shell words: a line comment opens only as the first character of a word, a backslash outside
    // quotes escapes the next character, and single quotes hold no escapes (except in $'...').
    bool shellWords = false;
    // Digit separators: an apostrophe between the digits of a number is part of the number.
    bool digitSeparators = false;
    // Markup: a quote opens a string only inside a tag or after "=" (prose keeps its apostrophes),
    // and a declaration "<!name ...>" is drawn as a comment.
    bool markup = false;
    // Style sheets: the unquoted address of "url(...)" is read as it stands (its "//" opens nothing).
    bool styleURLs = false;
    // Regular-expression literals ("/a+/g") where a value may start: after an operator, an opening
    // bracket, a comma or a word such as "return". After a value ("x", "f(a)", "b[0]") a "/" divides;
    // after "<" it closes a tag. One left unclosed on its line opens nothing.
    bool regexLiterals = false;

    bool operator==(const SyntaxLineLexicon&) const = default;
};

// One string or comment of a line: UTF-16 offsets, end exclusive.
struct SyntaxLineRegion {
    qsizetype start = 0;
    qsizetype end = 0;
    EditorSyntaxTokenKind kind = EditorSyntaxTokenKind::plain;

    bool operator==(const SyntaxLineRegion&) const = default;
};

// The strings and comments of one line, in order, none overlapping.
QList<SyntaxLineRegion> scanSyntaxLine(QStringView line, const SyntaxLineLexicon& lexicon);

struct RegexSyntaxGrammar;

// The lexicon of a standard grammar: found for a language identifier of the standard registry whose
// grammar has exactly the standard rules (a grammar built otherwise, under any name, has none). With
// a lexicon, a line's strings and comments are the ones its scan finds, and the rules' own string and
// comment matches are left out: a rule cannot tell a comment mark inside a string from one after it.
const SyntaxLineLexicon* standardSyntaxLineLexicon(const QString& languageID, const RegexSyntaxGrammar& grammar);

} // namespace kestrova
