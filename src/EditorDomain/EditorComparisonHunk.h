#pragma once

#include "EditorDomain/EditorComparisonLine.h"
#include "EditorDomain/EditorLineRange.h"

#include <QList>
#include <QString>

#include <utility>

namespace kestrova {

// One changed region of a comparison: the lines it covers on the left (`oldRange`) and on the right
// (`newRange`) and its lines in order.
// Serialised as {"id", "header", "oldRange", "newRange", "lines"}, all required.
struct EditorComparisonHunk {
    QString id;
    QString header;
    EditorLineRange oldRange;
    EditorLineRange newRange;
    QList<EditorComparisonLine> lines;

    EditorComparisonHunk() = default;
    EditorComparisonHunk(QString id, QString header, EditorLineRange oldRange, EditorLineRange newRange,
                         QList<EditorComparisonLine> lines)
        : id(std::move(id))
        , header(std::move(header))
        , oldRange(oldRange)
        , newRange(newRange)
        , lines(std::move(lines))
    {
    }

    JsonValue toJson() const;
    static EditorComparisonHunk fromJson(const QJsonValue& value);

    bool operator==(const EditorComparisonHunk& other) const
    {
        return editor::textEqual(id, other.id) && editor::textEqual(header, other.header)
            && oldRange == other.oldRange && newRange == other.newRange && lines == other.lines;
    }
};

} // namespace kestrova
