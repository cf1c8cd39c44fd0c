#pragma once

#include "AppMessagingDomain/Timestamp.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/EditorText.h"

#include <QHashFunctions>
#include <QString>

#include <utility>

namespace kestrova {

// How the undo history treats a change: `typing` may merge with the typing step before it,
// `semantic` (a command, a paste, a change from outside) is always a step of its own, and `silent` is
// not recorded at all. Equality and hashing by case; no raw values.
enum class EditorEditKind { typing, semantic, silent };

inline size_t qHash(EditorEditKind kind, size_t seed = 0)
{
    return ::qHash(static_cast<int>(kind), seed);
}

// The record of one change of a document's text, as the undo history keeps it: the whole text and the
// selection before and after, the kind, and when it was made. The texts are implicitly shared, so a
// record costs two references, not two copies. Equal when all six fields are equal (the texts as
// Unicode text). Not hashable and not serialised.
struct EditorEditOperation {
    QString beforeText;
    QString afterText;
    EditorSelection beforeSelection;
    EditorSelection afterSelection;
    EditorEditKind kind;
    Timestamp timestamp;

    EditorEditOperation(QString beforeText, QString afterText, EditorSelection beforeSelection,
                        EditorSelection afterSelection, EditorEditKind kind, Timestamp timestamp)
        : beforeText(std::move(beforeText))
        , afterText(std::move(afterText))
        , beforeSelection(beforeSelection)
        , afterSelection(afterSelection)
        , kind(kind)
        , timestamp(timestamp)
    {
    }

    bool operator==(const EditorEditOperation& other) const
    {
        return kind == other.kind && timestamp == other.timestamp && beforeSelection == other.beforeSelection
            && afterSelection == other.afterSelection && editor::textEqual(beforeText, other.beforeText)
            && editor::textEqual(afterText, other.afterText);
    }
};

} // namespace kestrova
