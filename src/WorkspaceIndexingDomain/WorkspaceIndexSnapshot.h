#pragma once

#include "AppMessagingDomain/Json.h"
#include "EditorDomain/EditorLanguageIdentifier.h"
#include "WorkspaceIndexingDomain/WorkspaceSymbol.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrova {

// Identity of one workspace (the application uses the root's standardised path). A bare string in
// JSON.
struct WorkspaceID {
    QString rawValue;

    WorkspaceID() = default;
    explicit WorkspaceID(QString raw) : rawValue(std::move(raw)) { }

    JsonValue toJson() const { return rawValue; }
    static WorkspaceID fromJson(const QJsonValue& value);
    bool operator==(const WorkspaceID&) const = default;
};

inline size_t qHash(const WorkspaceID& id, size_t seed = 0)
{
    return qHash(id.rawValue, seed);
}

// What the indexer is told about one workspace.
struct WorkspaceDescriptor {
    WorkspaceID id;
    QString displayName;
    QString rootPath;

    WorkspaceDescriptor() = default;
    WorkspaceDescriptor(WorkspaceID id, QString displayName, QString rootPath)
        : id(std::move(id)), displayName(std::move(displayName)), rootPath(std::move(rootPath))
    {
    }

    JsonValue toJson() const;
    static WorkspaceDescriptor fromJson(const QJsonValue& value);
    bool operator==(const WorkspaceDescriptor&) const = default;
};

// One file that passed the indexer's filters.
struct WorkspaceIndexedFile {
    QString absolutePath;
    QString relativePath;
    EditorLanguageIdentifier language = EditorLanguageIdentifier::plaintext;
    qint64 byteCount = 0;

    WorkspaceIndexedFile() = default;
    // Raises a negative byte count to 0.
    WorkspaceIndexedFile(QString absolutePath, QString relativePath, EditorLanguageIdentifier language,
                         qint64 byteCount);

    JsonValue toJson() const;
    // Keeps what it reads, a negative byte count included.
    static WorkspaceIndexedFile fromJson(const QJsonValue& value);
    bool operator==(const WorkspaceIndexedFile&) const = default;
};

size_t qHash(const WorkspaceIndexedFile& file, size_t seed = 0);

// The result of indexing one workspace. The constructor puts files in file order (relative paths in
// the file browser's order) and symbols in symbol order (name, then relative path, then line), both
// sorts stable, so readers never sort again.
struct WorkspaceIndexSnapshot {
    WorkspaceDescriptor workspace;
    QList<WorkspaceIndexedFile> files;
    QList<WorkspaceIndexedSymbol> symbols;
    qint64 excludedDirectoryCount = 0;
    // The absolute paths of the folders the walk went into, the root first, whether or not they
    // hold an indexed file: the folders where a new file could show up in the index. Written to
    // JSON only when there are some.
    QStringList folders;
    // The walk stopped at the configuration's file limit with at least one more eligible file left:
    // `files` are the first ones found, not all. Written to JSON only when set.
    bool reachedFileLimit = false;

    WorkspaceIndexSnapshot() = default;
    WorkspaceIndexSnapshot(WorkspaceDescriptor workspace, QList<WorkspaceIndexedFile> files,
                           QList<WorkspaceIndexedSymbol> symbols, qint64 excludedDirectoryCount,
                           QStringList folders = {}, bool reachedFileLimit = false);

    qint64 fileCount() const { return files.size(); }
    QList<WorkspaceIndexedFile> filesOfLanguage(EditorLanguageIdentifier language) const;

    JsonValue toJson() const;
    // Keeps the arrays in input order and the count as read.
    static WorkspaceIndexSnapshot fromJson(const QJsonValue& value);
    bool operator==(const WorkspaceIndexSnapshot&) const = default;
};

// The sorts the snapshot's constructor applies, in place and stable.
void sortInFileOrder(QList<WorkspaceIndexedFile>& files);
void sortInSymbolOrder(QList<WorkspaceIndexedSymbol>& symbols);

} // namespace kestrova
