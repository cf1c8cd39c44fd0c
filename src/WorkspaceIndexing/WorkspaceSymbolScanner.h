#pragma once

#include "EditorDomain/EditorLanguageIdentifier.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexSnapshot.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace kestrova {

// One declaration pattern: capture group 1 is the declared name.
struct SymbolPattern {
    WorkspaceSymbolKind kind = WorkspaceSymbolKind::unknown;
    QRegularExpression expression;
    // Words of which a line must contain at least one for the expression to have a chance; lines
    // without any are skipped without running the expression (empty: always run it).
    QStringList requiredWords;
};

// The ordered pattern table of a language, compiled once per process on first use; empty for
// languages without declarations worth listing (markdown, json, shell, css, html, plain text).
const QList<SymbolPattern>& symbolPatterns(EditorLanguageIdentifier language);

// The declarations of one file, found line by line with its language's patterns: in line order, and
// within a line in table order, at most one per pattern. The file is read whole as UTF-8; a file that
// cannot be read, is not valid UTF-8 or is larger than kMostScannedFileBytes gives no symbols. Never
// fails; safe on any thread.
QList<WorkspaceIndexedSymbol> scanWorkspaceSymbols(WorkspaceIndexedFile file);

// The largest file scanned for declarations (8 MiB): a larger one is passed over unread.
inline constexpr qint64 kMostScannedFileBytes = 8 * 1024 * 1024;

// The same scan over text already in memory (the file's path and language are taken from `file`).
QList<WorkspaceIndexedSymbol> scanWorkspaceSymbolsInText(const WorkspaceIndexedFile& file, QStringView text);

} // namespace kestrova
