#pragma once

#include "EditorDomain/EditorComparisonDocument.h"
#include "GitDomain/GitDiffFile.h"
#include "GitDomain/GitDiffScope.h"
#include "GitDomain/GitDiffSnapshot.h"
#include "GitDomain/GitDiffTabReference.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// Turns parsed git diffs into the editor's read-only comparison documents, one per changed file.
// Pure functions: no I/O, no state, usable from any thread.
//
// A document's two texts hold only what the hunks cover: the left side is the context and deleted
// lines, the right side the context and added lines, each joined with "\n" (no line end after the
// last). Metadata lines (such as git's note that a file lacks a final line end) stay in the hunks but
// belong to neither text.
namespace GitDiffComparisonAdapter {

// One document per file of `snapshot`, in the snapshot's order. Side titles follow the scope:
// unstaged "Index" / "Working Tree", staged "HEAD" / "Index", commit the parent and the commit.
// A title passed here replaces its side's default whatever the scope.
QList<EditorComparisonDocument> makeComparisons(const GitDiffSnapshot& snapshot, const GitDiffScope& scope,
                                                const std::optional<QString>& baseTitle = std::nullopt,
                                                const std::optional<QString>& modifiedTitle = std::nullopt);

// One document per file with the side titles "Base" and "Working Tree", keyed as unstaged diffs.
QList<EditorComparisonDocument> makeConflictComparisons(const GitDiffSnapshot& snapshot);

// The file's tab reference under `scope`; the path a scope may carry plays no part.
GitDiffTabReference makeReference(const GitDiffFile& file, const GitDiffScope& scope);

// The document of one file. With no reference the file is taken as an unstaged diff with no commits.
// The right side is editable under the file's path only for unstaged diffs.
EditorComparisonDocument makeDocument(const GitDiffFile& file, const std::optional<GitDiffTabReference>& reference,
                                      const QString& baseTitle, const QString& modifiedTitle);

} // namespace GitDiffComparisonAdapter

} // namespace kestrova
