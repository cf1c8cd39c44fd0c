#pragma once

#include "EditorDomain/EditorAnnotationContributor.h"
#include "GitDomain/GitDiffSnapshot.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <utility>

namespace kestrova {

// Marks the added and deleted lines of one diff as `gitChange` annotations. A document is matched to
// a diff file when its identifier text equals the file's repository-relative path code unit for code
// unit (so a "file://" identifier matches nothing); the document's text is not consulted. Each added
// or deleted line gives a one-line annotation "git-change:<line id>", "Added line" or "Deleted line",
// at its new line number, or its old one when it has no new one; a line with neither is skipped.
// Holds no state beyond the diff; the answer is ready at once and never fails.
class GitChangedLinesAnnotationContributor final : public EditorAnnotationContributor {
public:
    GitDiffSnapshot snapshot;

    GitChangedLinesAnnotationContributor() = default;
    explicit GitChangedLinesAnnotationContributor(GitDiffSnapshot snapshot)
        : snapshot(std::move(snapshot))
    {
    }

    QFuture<QList<EditorAnnotation>> annotations(EditorAnnotationContext context) override;

    // The annotations of the document identified by `documentIdentifier`, computed on the caller's
    // thread.
    QList<EditorAnnotation> changedLineAnnotations(const QString& documentIdentifier) const;
};

} // namespace kestrova
