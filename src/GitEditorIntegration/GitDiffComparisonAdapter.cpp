/*
 * Turns a git diff into two-sided comparison documents for the editor. For a scoped diff,
 * makeComparisons derives a reference and default titles for each file and passes them to
 * makeDocument; conflict comparisons pass no reference and use fixed titles. Each side's text is
 * rebuilt from the lines of the hunks alone, so unchanged text between hunks is absent. The hunks
 * keep the line numbers of the diff, which therefore need not equal positions in the rebuilt text.
 */
#include "GitEditorIntegration/GitDiffComparisonAdapter.h"

#include <QStringList>

#include <variant>

namespace kestrova::GitDiffComparisonAdapter {

namespace {

EditorComparisonLineKind comparisonKind(GitDiffLineKind kind)
{
    switch (kind) {
    case GitDiffLineKind::context:
        return EditorComparisonLineKind::context;
    case GitDiffLineKind::addition:
        return EditorComparisonLineKind::insertion;
    case GitDiffLineKind::deletion:
        return EditorComparisonLineKind::deletion;
    case GitDiffLineKind::metadata:
        return EditorComparisonLineKind::metadata;
    }
    // Reached only by a value outside the enumerators. With no default case in the switch,
    // compilers can warn when a new kind is not handled.
    return EditorComparisonLineKind::metadata;
}

// The smallest to the largest of the numbers present; (0, 0) when no line has one.
template <typename Number>
EditorLineRange coveredRange(const GitDiffLines& lines, Number number)
{
    std::optional<qint64> low;
    std::optional<qint64> high;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        if (const std::optional<qint64> value = number(lines, index)) {
            low = low ? qMin(*low, *value) : *value;
            high = high ? qMax(*high, *value) : *value;
        }
    }
    // The same line sets both low and high, so testing one is enough. Numbers 7, none and 9 give
    // the range 7 to 9.
    if (!low) {
        return EditorLineRange(0, 0);
    }
    return EditorLineRange(*low, *high);
}

EditorComparisonHunk comparisonHunk(const GitDiffHunk& hunk)
{
    QList<EditorComparisonLine> lines;
    lines.reserve(hunk.parsedLines.size());
    for (qsizetype index = 0; index < hunk.parsedLines.size(); ++index) {
        const GitDiffLine& line = hunk.parsedLines[index];
        lines.append(EditorComparisonLine(hunk.lineID(index), comparisonKind(line.kind), line.oldLine, line.newLine,
                                          line.content));
    }
    // The ranges are read from hunk.parsedLines and not from the list being moved, so the order in
    // which the arguments are evaluated does not matter.
    return EditorComparisonHunk(hunk.id, hunk.header,
                                coveredRange(hunk.parsedLines, [](const GitDiffLines& lines, qsizetype i) { return lines.oldLine(i); }),
                                coveredRange(hunk.parsedLines, [](const GitDiffLines& lines, qsizetype i) { return lines.newLine(i); }),
                                std::move(lines));
}

struct SideTitles {
    QString base;
    QString modified;
};

SideTitles defaultTitles(const GitDiffTabReference& reference)
{
    switch (reference.scope) {
    case GitDiffTabScope::unstaged:
        return {QStringLiteral("Index"), QStringLiteral("Working Tree")};
    case GitDiffTabScope::staged:
        return {QStringLiteral("HEAD"), QStringLiteral("Index")};
    case GitDiffTabScope::commit:
        // The fallback titles apply only when a commit is absent; one that is present but empty is
        // used as it is.
        return {reference.parentCommit.value_or(QStringLiteral("Parent")),
                reference.commit.value_or(QStringLiteral("Commit"))};
    }
    return {};
}

} // namespace

GitDiffTabReference makeReference(const GitDiffFile& file, const GitDiffScope& scope)
{
    GitDiffTabReference reference;
    // The path comes from the file and not from the scope, so one scope over many files still
    // gives each file its own reference.
    reference.path = file.path;
    if (std::holds_alternative<GitDiffScope::Unstaged>(scope.value)) {
        reference.scope = GitDiffTabScope::unstaged;
    } else if (std::holds_alternative<GitDiffScope::Staged>(scope.value)) {
        reference.scope = GitDiffTabScope::staged;
    } else {
        // std::get throws when the variant holds another alternative, so a new kind of scope needs
        // its own branch before this one.
        const auto& range = std::get<GitDiffScope::Commit>(scope.value);
        reference.scope = GitDiffTabScope::commit;
        reference.parentCommit = range.parent;
        reference.commit = range.commit;
    }
    return reference;
}

EditorComparisonDocument makeDocument(const GitDiffFile& file, const std::optional<GitDiffTabReference>& reference,
                                      const QString& baseTitle, const QString& modifiedTitle)
{
    GitDiffTabReference used;
    if (reference) {
        used = *reference;
    } else {
        // Without a reference the document is keyed as an unstaged diff: "src/app.c" gets the key
        // "unstaged:src/app.c", the same as its ordinary working tree comparison.
        used.path = file.path;
        used.scope = GitDiffTabScope::unstaged;
    }

    QStringList leftLines;
    QStringList rightLines;
    QList<EditorComparisonHunk> hunks;
    hunks.reserve(file.hunks.size());
    for (const GitDiffHunk& hunk : file.hunks) {
        // Context goes to both sides, deletions to the left, additions to the right and metadata
        // to neither. Context a, deletion b and addition c give "a", "b" on the left and "a", "c"
        // on the right.
        for (const GitDiffLine& line : hunk.parsedLines) {
            if (line.kind == GitDiffLineKind::context || line.kind == GitDiffLineKind::deletion) {
                leftLines.append(line.content);
            }
            if (line.kind == GitDiffLineKind::context || line.kind == GitDiffLineKind::addition) {
                rightLines.append(line.content);
            }
        }
        hunks.append(comparisonHunk(hunk));
    }

    const QString key = used.key();
    // A file with an old path is identified by it on the left. Otherwise the id is built from the
    // key, such as "unstaged:app.c:base", which keeps it distinct from the plain path used on the
    // right.
    EditorComparisonSide left(baseTitle, leftLines.join(QLatin1Char('\n')),
                              EditorDocumentID(file.oldPath.value_or(key + QStringLiteral(":base"))), std::nullopt);
    // Only in the unstaged scope is the right side the working tree, so only there is the file's
    // own document id passed as the last argument.
    EditorComparisonSide right(modifiedTitle, rightLines.join(QLatin1Char('\n')), EditorDocumentID(file.path),
                               used.scope == GitDiffTabScope::unstaged ? std::optional(EditorDocumentID(file.path))
                                                                       : std::nullopt);
    return EditorComparisonDocument(key, used.title(), std::move(left), std::move(right), std::move(hunks));
}

QList<EditorComparisonDocument> makeComparisons(const GitDiffSnapshot& snapshot, const GitDiffScope& scope,
                                                const std::optional<QString>& baseTitle,
                                                const std::optional<QString>& modifiedTitle)
{
    QList<EditorComparisonDocument> documents;
    documents.reserve(snapshot.files.size());
    for (const GitDiffFile& file : snapshot.files) {
        const GitDiffTabReference reference = makeReference(file, scope);
        const SideTitles defaults = defaultTitles(reference);
        // A title given by the caller replaces the default for every file, and each side falls
        // back on its own.
        documents.append(makeDocument(file, reference, baseTitle.value_or(defaults.base),
                                      modifiedTitle.value_or(defaults.modified)));
    }
    return documents;
}

QList<EditorComparisonDocument> makeConflictComparisons(const GitDiffSnapshot& snapshot)
{
    QList<EditorComparisonDocument> documents;
    documents.reserve(snapshot.files.size());
    for (const GitDiffFile& file : snapshot.files) {
        documents.append(makeDocument(file, std::nullopt, QStringLiteral("Base"), QStringLiteral("Working Tree")));
    }
    return documents;
}

} // namespace kestrova::GitDiffComparisonAdapter
