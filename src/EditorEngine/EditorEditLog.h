#pragma once

#include "EditorEngine/EditorDocumentSessionChange.h"

#include <QList>

#include <optional>

namespace kestrova {

// The last changes of one document's text, each with the version it made: what an answer that comes
// late needs to tell what happened to the text it was asked about. Offsets are UTF-16 units of the
// text just before each change.
class EditorEditLog {
public:
    struct Edit {
        qint64 afterVersion = 0;
        qint64 location = 0;
        qint64 removedLength = 0;
        qint64 insertedLength = 0;
        // The removed or the inserted text holds a line break.
        bool crossesLines = false;

        bool operator==(const Edit&) const = default;
    };

    static constexpr qsizetype kCapacity = 256;

    // `location` is where the change starts in the text before it (the session's last change location).
    void record(const EditorDocumentSessionChange& change, qint64 location);
    void clear() { m_edits.clear(); }

    // The edits that lead from `version` to `current`, oldest first (empty when they are equal); none
    // when the log does not reach back that far or a version went by unrecorded.
    std::optional<QList<Edit>> since(qint64 version, qint64 current) const;

private:
    QList<Edit> m_edits;
};

} // namespace kestrova
