/*
 * Describes a file-tree operation as a value that can be stored, compared and passed on before it
 * runs. Each operation has its own payload type inside one variant, and whoever carries it out
 * chooses by that type. The static functions build a command by moving their argument into the
 * matching payload.
 */
#pragma once

#include "FileSystemDomain/FileSystemCreateRequest.h"
#include "FileSystemDomain/FileSystemMoveRequest.h"
#include "FileSystemDomain/FileSystemNodeID.h"
#include "FileSystemDomain/FileSystemRenameRequest.h"
#include "FileSystemDomain/FileSystemSearchQuery.h"

#include <set>
#include <variant>

namespace kestrova {

// A file-tree operation as data, carried out by the file-system command bus.
struct FileSystemCommand {
    struct LoadRoot {
        bool operator==(const LoadRoot&) const = default;
    };
    struct LoadChildren {
        FileSystemNodeID id;
        bool operator==(const LoadChildren&) const = default;
    };
    struct Search {
        FileSystemSearchQuery query;
        bool operator==(const Search&) const = default;
    };
    struct CreateFile {
        // Shares its request type with CreateFolder; only the wrapping struct tells the two apart,
        // so they must stay distinct types.
        FileSystemCreateRequest request;
        bool operator==(const CreateFile&) const = default;
    };
    struct CreateFolder {
        FileSystemCreateRequest request;
        bool operator==(const CreateFolder&) const = default;
    };
    struct Rename {
        FileSystemRenameRequest request;
        bool operator==(const Rename&) const = default;
    };
    struct Delete {
        // A set drops duplicate ids and fixes their order, so two deletions naming the same items
        // in different orders are equal.
        std::set<FileSystemNodeID> ids;
        bool operator==(const Delete&) const = default;
    };
    struct Move {
        FileSystemMoveRequest request;
        bool operator==(const Move&) const = default;
    };

    using Value = std::variant<LoadRoot, LoadChildren, Search, CreateFile, CreateFolder, Rename, Delete, Move>;
    // Default construction gives LoadRoot, the first alternative; reordering the list would change
    // that.
    Value value;

    static FileSystemCommand loadRoot() { return {LoadRoot{}}; }
    static FileSystemCommand loadChildren(FileSystemNodeID id) { return {LoadChildren{std::move(id)}}; }
    static FileSystemCommand search(FileSystemSearchQuery query) { return {Search{std::move(query)}}; }
    static FileSystemCommand createFile(FileSystemCreateRequest request) { return {CreateFile{std::move(request)}}; }
    static FileSystemCommand createFolder(FileSystemCreateRequest request)
    {
        return {CreateFolder{std::move(request)}};
    }
    static FileSystemCommand rename(FileSystemRenameRequest request) { return {Rename{std::move(request)}}; }
    static FileSystemCommand deleteItems(std::set<FileSystemNodeID> ids) { return {Delete{std::move(ids)}}; }
    static FileSystemCommand move(FileSystemMoveRequest request) { return {Move{std::move(request)}}; }

    // Variants compare the alternative first, then the payload: creating a file and creating a
    // folder from equal requests are unequal.
    bool operator==(const FileSystemCommand&) const = default;
};

} // namespace kestrova
