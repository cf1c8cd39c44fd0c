#pragma once

#include "EditorDomain/EditorText.h"
#include "EditorDomain/EditorTextRange.h"

#include <QList>
#include <QString>

namespace kestrova {

// One line of a markdown text: its content without the line break, and the span it occupies in the
// whole text, its line break included (so the spans of consecutive lines touch and the last one ends
// at the end of the text). Texts compare as Unicode text.
struct MarkdownLine {
    QString text;
    EditorTextRange range;

    bool operator==(const MarkdownLine& other) const
    {
        return range == other.range && editor::textEqual(text, other.text);
    }
};

// A text cut into lines. A line ends at LF, CR, CR LF, NEL (U+0085), the line separator (U+2028) or
// the paragraph separator (U+2029). An empty text has no lines, and a line break at the very end
// opens no empty last line. Indices run from 0 to count(); callers index below count().
class MarkdownLineScanner {
public:
    using const_iterator = QList<MarkdownLine>::const_iterator;

    MarkdownLineScanner() = default;
    explicit MarkdownLineScanner(const QString& text);
    explicit MarkdownLineScanner(QList<MarkdownLine> lines)
        : m_lines(std::move(lines))
    {
    }

    const QList<MarkdownLine>& lines() const { return m_lines; }

    qsizetype startIndex() const { return 0; }
    qsizetype endIndex() const { return m_lines.size(); }
    qsizetype count() const { return m_lines.size(); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    const MarkdownLine& operator[](qsizetype index) const { return m_lines[index]; }
    const_iterator begin() const { return m_lines.cbegin(); }
    const_iterator end() const { return m_lines.cend(); }

    bool operator==(const MarkdownLineScanner&) const = default;

private:
    QList<MarkdownLine> m_lines;
};

} // namespace kestrova
