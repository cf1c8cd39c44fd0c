#pragma once

#include "EditorDomain/EditorComparisonHunk.h"
#include "EditorDomain/EditorComparisonSide.h"

#include <QList>
#include <QString>

#include <utility>

namespace kestrova {

// A read-only, two-sided view of a change: the old side on the left, the new one on the right, and
// the hunks that say which lines changed, in document order. The comparison's tab is keyed by `id`.
// Serialised as {"id", "title", "left", "right", "hunks"}, all required. Not hashable.
struct EditorComparisonDocument {
    QString id;
    QString title;
    EditorComparisonSide left;
    EditorComparisonSide right;
    QList<EditorComparisonHunk> hunks;

    EditorComparisonDocument() = default;
    EditorComparisonDocument(QString id, QString title, EditorComparisonSide left, EditorComparisonSide right,
                             QList<EditorComparisonHunk> hunks)
        : id(std::move(id))
        , title(std::move(title))
        , left(std::move(left))
        , right(std::move(right))
        , hunks(std::move(hunks))
    {
    }

    JsonValue toJson() const;
    static EditorComparisonDocument fromJson(const QJsonValue& value);

    bool operator==(const EditorComparisonDocument& other) const
    {
        return editor::textEqual(id, other.id) && editor::textEqual(title, other.title) && left == other.left
            && right == other.right && hunks == other.hunks;
    }
};

} // namespace kestrova
