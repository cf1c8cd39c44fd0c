#pragma once

#include "GitDomain/GitCommand.h"
#include "GitDomain/GitRepositoryID.h"
#include "WorkspacePanelDomain/WorkspacePanelItemIDSet.h"
#include "WorkspacePanelDomain/WorkspacePanelSearchQuery.h"

#include <QString>

#include <variant>

namespace kestrova {

// A request of the workspace panel to the outside world: files, the editor, terminals, search and
// git. Sixteen cases, in this order, each with a payload. Two commands are equal when they are the same case with equal payloads; sets of ids compare
// regardless of order. Commands of different cases are never equal.
struct WorkspacePanelCommand {
    // Open the item's file as a workspace path.
    struct OpenItem {
        WorkspacePanelItemID id;
        bool operator==(const OpenItem&) const = default;
    };
    // An item became selected.
    struct SelectItem {
        WorkspacePanelItemID id;
        bool operator==(const SelectItem&) const = default;
    };
    // Create an empty file named `name` in the folder `parent`.
    struct CreateFile {
        WorkspacePanelItemID parent;
        QString name;
        bool operator==(const CreateFile&) const = default;
    };
    // Create a folder named `name` in the folder `parent`.
    struct CreateFolder {
        WorkspacePanelItemID parent;
        QString name;
        bool operator==(const CreateFolder&) const = default;
    };
    // Rename the item to `name` within its folder.
    struct RenameItem {
        WorkspacePanelItemID id;
        QString name;
        bool operator==(const RenameItem&) const = default;
    };
    struct DeleteItems {
        WorkspacePanelItemIDSet ids;
        bool operator==(const DeleteItems&) const = default;
    };
    // Move the items into the folder `destination`.
    struct MoveItems {
        WorkspacePanelItemIDSet ids;
        WorkspacePanelItemID destination;
        bool operator==(const MoveItems&) const = default;
    };
    struct RevealItem {
        WorkspacePanelItemID id;
        bool operator==(const RevealItem&) const = default;
    };
    // Put the item's file path on the clipboard.
    struct CopyPath {
        WorkspacePanelItemID id;
        bool operator==(const CopyPath&) const = default;
    };
    // Open a file given by a path string.
    struct OpenPath {
        QString path;
        bool operator==(const OpenPath&) const = default;
    };
    // Open a terminal in the item's folder.
    struct OpenItemInTerminal {
        WorkspacePanelItemID id;
        bool operator==(const OpenItemInTerminal&) const = default;
    };
    // Read a folder's children.
    struct LoadChildren {
        WorkspacePanelItemID id;
        bool operator==(const LoadChildren&) const = default;
    };
    // Run the text search over every root.
    struct Search {
        WorkspacePanelSearchQuery query;
        bool operator==(const Search&) const = default;
    };
    // Open the file of the search result with this id.
    struct OpenSearchResult {
        QString id;
        bool operator==(const OpenSearchResult&) const = default;
    };
    // Run a git command in the selected repository.
    struct Git {
        GitCommand command;
        bool operator==(const Git&) const = default;
    };
    // Run a git command in the given repository.
    struct GitInRepository {
        GitRepositoryID repository;
        GitCommand command;
        bool operator==(const GitInRepository&) const = default;
    };

    using Value = std::variant<OpenItem, SelectItem, CreateFile, CreateFolder, RenameItem, DeleteItems, MoveItems,
                               RevealItem, CopyPath, OpenPath, OpenItemInTerminal, LoadChildren, Search,
                               OpenSearchResult, Git, GitInRepository>;
    Value value;

    static WorkspacePanelCommand openItem(WorkspacePanelItemID id) { return {OpenItem{std::move(id)}}; }
    static WorkspacePanelCommand selectItem(WorkspacePanelItemID id) { return {SelectItem{std::move(id)}}; }
    static WorkspacePanelCommand createFile(WorkspacePanelItemID parent, QString name)
    {
        return {CreateFile{std::move(parent), std::move(name)}};
    }
    static WorkspacePanelCommand createFolder(WorkspacePanelItemID parent, QString name)
    {
        return {CreateFolder{std::move(parent), std::move(name)}};
    }
    static WorkspacePanelCommand renameItem(WorkspacePanelItemID id, QString name)
    {
        return {RenameItem{std::move(id), std::move(name)}};
    }
    static WorkspacePanelCommand deleteItems(WorkspacePanelItemIDSet ids) { return {DeleteItems{std::move(ids)}}; }
    static WorkspacePanelCommand moveItems(WorkspacePanelItemIDSet ids, WorkspacePanelItemID destination)
    {
        return {MoveItems{std::move(ids), std::move(destination)}};
    }
    static WorkspacePanelCommand revealItem(WorkspacePanelItemID id) { return {RevealItem{std::move(id)}}; }
    static WorkspacePanelCommand copyPath(WorkspacePanelItemID id) { return {CopyPath{std::move(id)}}; }
    static WorkspacePanelCommand openPath(QString path) { return {OpenPath{std::move(path)}}; }
    static WorkspacePanelCommand openItemInTerminal(WorkspacePanelItemID id)
    {
        return {OpenItemInTerminal{std::move(id)}};
    }
    static WorkspacePanelCommand loadChildren(WorkspacePanelItemID id) { return {LoadChildren{std::move(id)}}; }
    static WorkspacePanelCommand search(WorkspacePanelSearchQuery query) { return {Search{std::move(query)}}; }
    static WorkspacePanelCommand openSearchResult(QString id) { return {OpenSearchResult{std::move(id)}}; }
    static WorkspacePanelCommand git(GitCommand command) { return {Git{std::move(command)}}; }
    static WorkspacePanelCommand gitRepository(GitRepositoryID repository, GitCommand command)
    {
        return {GitInRepository{std::move(repository), std::move(command)}};
    }

    bool operator==(const WorkspacePanelCommand&) const = default;
};

} // namespace kestrova
