#pragma once

#include "FileSystemDomain/FileSystemFolderLoadState.h"
#include "FileSystemDomain/FileSystemNodeID.h"
#include "FileSystemDomain/FileSystemNodeKind.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// One file or folder of the file tree. Serialised with the keys "id", "name", "kind", "children"
// and "folderLoadState", all required when read.
struct FileSystemNode {
    FileSystemNodeID id;
    QString name;
    FileSystemNodeKind kind = FileSystemNodeKind::file;
    QList<FileSystemNode> children;
    FileSystemFolderLoadState folderLoadState = FileSystemFolderLoadState::loaded;

    FileSystemNode() = default;
    // Without a load state a folder is `notLoaded` and a file `loaded`.
    FileSystemNode(FileSystemNodeID id, QString name, FileSystemNodeKind kind, QList<FileSystemNode> children = {},
                   std::optional<FileSystemFolderLoadState> folderLoadState = std::nullopt);

    JsonValue toJson() const;
    static FileSystemNode fromJson(const QJsonValue& value);

    // All five fields equal, children element by element in order.
    bool operator==(const FileSystemNode& other) const;
};

} // namespace kestrova
