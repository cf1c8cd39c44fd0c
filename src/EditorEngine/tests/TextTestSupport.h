#pragma once

#include "TestSupport/QtPrinters.h"

#include "EditorDomain/EditorPosition.h"
#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/EditorTextRange.h"

#include <QList>
#include <QString>

#include <ostream>
#include <random>

namespace kestrova {

inline void PrintTo(const EditorPosition& position, std::ostream* out)
{
    *out << position.line << ':' << position.column;
}

inline void PrintTo(const EditorRange& range, std::ostream* out)
{
    *out << range.start.line << ':' << range.start.column << "-" << range.end.line << ':' << range.end.column;
}

inline void PrintTo(const EditorTextRange& range, std::ostream* out)
{
    *out << '(' << range.location << ", " << range.length << ')';
}

inline void PrintTo(const EditorSelection& selection, std::ostream* out)
{
    *out << "selection(" << selection.location << ", " << selection.length << ')';
}

// Texts made of the units that matter to the line index: a plain letter, CR, LF, a separator that is
// not a break (U+2028), and a surrogate pair.
inline QString randomLineText(std::mt19937& random, int maxPieces)
{
    static const QString pieces[] = {QStringLiteral("a"), QStringLiteral("\r"), QStringLiteral("\n"),
                                     QStringLiteral("\u2028"), QString::fromUtf8("\xF0\x9F\x98\x80")};
    const int count = int(random() % unsigned(maxPieces + 1));
    QString text;
    for (int i = 0; i < count; ++i) {
        // Plain letters twice as often as each break, so lines have some content.
        const unsigned pick = random() % 6;
        text += pieces[pick == 5 ? 0 : pick];
    }
    return text;
}

} // namespace kestrova
