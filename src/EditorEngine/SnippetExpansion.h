#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace kestrova {

// One place of a tab stop in an expanded snippet: its number ($0 is the final stop) and the UTF-16
// range of its text (empty for a bare "$n").
struct SnippetTabStop {
    int number = 0;
    qsizetype offset = 0;
    qsizetype length = 0;

    bool operator==(const SnippetTabStop&) const = default;
};

// A snippet's text with its markers resolved, and where its tab stops ended up, in text order.
struct ExpandedSnippet {
    QString text;
    QList<SnippetTabStop> tabStops;

    // Where the caret goes once the text is in: the first place of the lowest numbered stop above 0,
    // its default text selected; else the final stop "$0"; else the end of the text.
    SnippetTabStop initialSelection() const;

    bool operator==(const ExpandedSnippet&) const = default;
};

// Snippet variables by name ("TM_FILENAME" and so on) with their values.
using SnippetVariables = QHash<QString, QString>;

namespace SnippetExpansion {

// Resolves the snippet syntax of completion items:
//   $1, ${1}                 a tab stop (empty)
//   ${1:default}             a placeholder; the default may hold further markers, nested
//   ${1|one,two|}            a choice: its first option
//   $NAME, ${NAME}           a variable: its value in `variables`, else empty
//   ${NAME:default}          ... else its default
//   ${1/re/fmt/}, ${NAME/re/fmt/opts}   transforms: read, not applied
//   \$ \} \\                 the character itself (and \, \| inside a choice)
// Anything that does not read as one of these stays as written: a "$" before nothing it can
// start, a "${" whose "}" never comes, a "}" outside any placeholder, a backslash before another
// character. Linear in the length of the text.
ExpandedSnippet expand(QStringView snippet, const SnippetVariables& variables = {});

} // namespace SnippetExpansion

} // namespace kestrova
