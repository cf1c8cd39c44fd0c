#pragma once

#include "FileSystemDomain/FileSystemNodeID.h"

#include <QString>

#include <stdexcept>
#include <variant>

namespace kestrova {

// A file-system operation refused by the service itself (as opposed to a failure of the operating
// system, which is a FileOperationError). It carries no wording for the user: callers choose their
// own; what() is a diagnostic text only.
class FileSystemError : public std::runtime_error {
public:
    enum class Case {
        itemNotFound,       // an item id does not map to a location under the service's root
        parentNotFound,     // a parent or destination folder id does not map to a location under the root
        invalidName,        // a new name is empty after trimming, contains "/" or NUL, or is "." or ".."
        cannotMoveIntoSelf, // a move's destination is a moved folder itself or lies inside it
        // The place no longer lies in the workspace folder: a folder on the way is now a link, or the
        // workspace folder was moved away, replaced, or its name leads elsewhere.
        outsideWorkspace,
    };

    static FileSystemError itemNotFound(FileSystemNodeID id) { return {Case::itemNotFound, std::move(id)}; }
    static FileSystemError parentNotFound(FileSystemNodeID id) { return {Case::parentNotFound, std::move(id)}; }
    static FileSystemError invalidName(QString name) { return {Case::invalidName, std::move(name)}; }
    static FileSystemError cannotMoveIntoSelf() { return {Case::cannotMoveIntoSelf, std::monostate{}}; }
    static FileSystemError outsideWorkspace(FileSystemNodeID id) { return {Case::outsideWorkspace, std::move(id)}; }

    Case errorCase() const { return m_case; }
    // The id of itemNotFound, parentNotFound and outsideWorkspace; empty otherwise.
    FileSystemNodeID nodeID() const;
    // The name exactly as passed, for invalidName; empty otherwise.
    QString name() const;

    bool operator==(const FileSystemError& other) const
    {
        return m_case == other.m_case && m_payload == other.m_payload;
    }

private:
    using Payload = std::variant<std::monostate, FileSystemNodeID, QString>;
    FileSystemError(Case errorCase, Payload payload);

    Case m_case;
    Payload m_payload;
};

} // namespace kestrova
