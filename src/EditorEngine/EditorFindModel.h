#pragma once

#include "EditorDomain/EditorDecoration.h"
#include "EditorDomain/EditorRange.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

class TextBuffer;

// One occurrence of a find query: its range and its place in the model's list (from 0). The id is
// "<index>-<start line>-<start column>-<end line>-<end column>", for example "0-3-5-3-8".
struct EditorFindMatch {
    QString id;
    EditorRange range;
    qint64 index = 0;

    EditorFindMatch() = default;
    // Raises a negative index to 0 and names the match from the index and range.
    EditorFindMatch(EditorRange range, qint64 index);

    bool operator==(const EditorFindMatch& other) const;
};

// An in-document search: the query, whether case matters, every occurrence in text order and the
// current one. A plain value, compared field by field (the query as Unicode text).
struct EditorFindModel {
    QString query;
    bool caseSensitive = false;
    QList<EditorFindMatch> matches;
    // The current match; a model built from a buffer has one exactly when it has matches.
    std::optional<qint64> selectedIndex;

    EditorFindModel() = default;
    // Stores the fields as given.
    EditorFindModel(QString query, bool caseSensitive, QList<EditorFindMatch> matches,
                    std::optional<qint64> selectedIndex);
    // Searches the buffer for the literal, non-overlapping occurrences of `query` (case-insensitively
    // unless `caseSensitive`) and makes current the first occurrence starting at or after the caret,
    // or the first of all when every one starts before it. An empty query finds nothing.
    EditorFindModel(QString query, const TextBuffer& buffer, bool caseSensitive, qint64 caretOffset);

    // A copy whose current match is `steps` further on (backward when negative), wrapping around at
    // either end. Without a current match, a step forward starts from before the first match and a step
    // back from after the last; zero steps give the last. Without matches, the copy is unchanged.
    EditorFindModel moved(qint64 steps) const;

    // One `searchMatch`, `closed` decoration per match, in match order, each with a fresh id and the
    // query as payload.
    QList<EditorDecoration> decorations() const;

    bool operator==(const EditorFindModel& other) const;
};

} // namespace kestrova
