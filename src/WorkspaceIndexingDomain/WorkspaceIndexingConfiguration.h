#pragma once

#include "AppMessagingDomain/Json.h"

#include <QSet>
#include <QString>

namespace kestrova {

// The bounds of one indexing run.
struct WorkspaceIndexingConfiguration {
    // Directory names never entered (exact, case-sensitive match of the last path component).
    QSet<QString> excludedDirectoryNames;
    // Lower-case extensions without the dot.
    QSet<QString> includedFileExtensions;
    qint64 maximumFileSizeBytes = 0;
    qint64 maximumIndexedFiles = 0;
    qint64 maximumConcurrentSymbolScans = 1;

    WorkspaceIndexingConfiguration() = default;
    // Lower-cases the extensions (a leading dot stays), raises the size and file limits to at least 0
    // and the scan limit to at least 1. Excluded names are kept as written.
    WorkspaceIndexingConfiguration(QSet<QString> excludedDirectoryNames, const QSet<QString>& includedFileExtensions,
                                   qint64 maximumFileSizeBytes, qint64 maximumIndexedFiles,
                                   qint64 maximumConcurrentSymbolScans);

    // The 14 names of build output, dependency and tool folders.
    static const QSet<QString>& defaultExcludedDirectoryNames();
    // Every extension of the shared language registry, read when first asked for.
    static const QSet<QString>& defaultIncludedFileExtensions();

    JsonValue toJson() const;
    // Keeps what it reads: no lower-casing, no limits.
    static WorkspaceIndexingConfiguration fromJson(const QJsonValue& value);
    bool operator==(const WorkspaceIndexingConfiguration&) const = default;
};

} // namespace kestrova
