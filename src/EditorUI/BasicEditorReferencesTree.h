#pragma once

#include "EditorDomain/EditorReferenceLocation.h"
#include "EditorEngine/EditorReferencesState.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrova {

// The references panel's outline of a find-references result: folders (the directory holding the
// file, or one "Workspace" folder for everything that is not a local file), files, the enclosing
// symbols detected in the preview lines, and the references themselves.
//
// A plain value computed from the state whenever it is needed; two builds from the same state give
// the same tree. Folders are ordered by title, files by display name (both in the shared file-browser
// order), symbols by line then title, references in the order of the sorted locations.
struct BasicEditorReferencesTree {
    struct Node {
        enum class Kind { folder, file, symbol, reference };
        enum class SymbolKind { function, type, variable, unknown };

        QString id;
        std::optional<QString> parentID;
        qint64 depth = 0;
        Kind kind = Kind::folder;
        std::optional<SymbolKind> symbolKind; // symbol nodes only
        QString title;
        std::optional<QString> subtitle;
        std::optional<QString> toolTip; // folders and files: the full path
        qint64 count = 0;                                // references below; 0 on reference nodes
        std::optional<EditorReferenceLocation> location; // reference nodes only
        // Reference nodes: the start's column as the user counts it, in characters of its line (its
        // editor column when the line's text is not at hand).
        qint64 shownColumn = 0;
        QStringList children;                            // display order; empty on reference nodes

        bool operator==(const Node& other) const;
    };

    // Folder ids in folder order.
    QStringList roots;
    // Every node by its id. Two identical locations share one reference node, listed twice by its
    // symbol.
    QHash<QString, Node> nodesByID;

    // Builds the tree of a references result. Never fails: a missing or non-file URI goes to the
    // virtual folder, a missing preview to a per-line group.
    // Folder and file subtitles are paths relative to `workspaceRoot` when they lie in it (absolute
    // otherwise), with the full path as the tooltip.
    static BasicEditorReferencesTree build(const EditorReferencesState& state, const QString& workspaceRoot = {});

    // The rows in display order: depth first from the roots, children shown for expanded ids only.
    QList<Node> visibleNodes(const QSet<QString>& expandedIDs) const;
    // The ids of all nodes with at least one child (the set that expands everything).
    QSet<QString> expandableNodeIDs() const;
    // The first reference row when everything is expanded.
    std::optional<QString> firstReferenceNodeID() const;

    bool operator==(const BasicEditorReferencesTree& other) const
    {
        return roots == other.roots && nodesByID == other.nodesByID;
    }
};

} // namespace kestrova
