#pragma once

#include "WorkspacePanelDomain/WorkspacePanelItemID.h"

#include <QString>

#include <variant>

namespace kestrova {

// What an open inline edit does when committed: create a file or a folder in `parent`, or rename
// `item`, whose name was `originalName` when the edit began. Equal when case and payload are equal.
//
// Serialised as an object with one key naming the case: {"createFile": {"parent": id}},
// {"createFolder": {"parent": id}} or {"rename": {"item": id, "originalName": name}}.
struct WorkspacePanelInlineEditMode {
    struct CreateFile {
        WorkspacePanelItemID parent;
        bool operator==(const CreateFile&) const = default;
    };
    struct CreateFolder {
        WorkspacePanelItemID parent;
        bool operator==(const CreateFolder&) const = default;
    };
    struct Rename {
        WorkspacePanelItemID item;
        QString originalName;
        bool operator==(const Rename&) const = default;
    };

    std::variant<CreateFile, CreateFolder, Rename> value;

    static WorkspacePanelInlineEditMode createFile(WorkspacePanelItemID parent) { return {CreateFile{std::move(parent)}}; }
    static WorkspacePanelInlineEditMode createFolder(WorkspacePanelItemID parent)
    {
        return {CreateFolder{std::move(parent)}};
    }
    static WorkspacePanelInlineEditMode rename(WorkspacePanelItemID item, QString originalName)
    {
        return {Rename{std::move(item), std::move(originalName)}};
    }

    JsonValue toJson() const;
    static WorkspacePanelInlineEditMode fromJson(const QJsonValue& value);

    bool operator==(const WorkspacePanelInlineEditMode&) const = default;
};

} // namespace kestrova
