#pragma once

#include "AppMessagingDomain/Json.h"
#include "TerminalDomain/TerminalPaneID.h"
#include "TerminalDomain/TerminalSplitAxis.h"

#include <QList>

#include <memory>
#include <optional>

namespace kestrova {

// A node of a terminal pane split tree: a leaf naming one pane, or a split of two subtrees.
// Nodes are immutable and share their subtrees, so copies are cheap and a changed tree reuses the
// leaves it did not touch. There is no empty node: a layout without panes has no root at all.
//
// Serialised as {"pane": {"_0": "<id>"}} or {"split": {"axis", "leading", "trailing"}}.
class TerminalLayoutNode {
public:
    struct Split;

    static TerminalLayoutNode pane(TerminalPaneID id);
    static TerminalLayoutNode split(TerminalSplitAxis axis, TerminalLayoutNode leading, TerminalLayoutNode trailing);

    bool isPane() const;
    // The leaf's pane id, or null for a split.
    const TerminalPaneID* asPane() const;
    // The split's axis and children, or null for a leaf.
    const Split* asSplit() const;

    // Ids of all leaves, depth first, leading before trailing.
    QList<TerminalPaneID> paneIDs() const;
    bool contains(const TerminalPaneID& id) const;
    // Every leaf carrying the id replaced by `replacement`.
    TerminalLayoutNode replacingPane(const TerminalPaneID& id, const TerminalLayoutNode& replacement) const;
    // The tree without the leaves carrying the id; a removed leaf's sibling takes its parent's place.
    // No tree when nothing is left.
    std::optional<TerminalLayoutNode> removingPane(const TerminalPaneID& id) const;
    // The id of the leftmost (topmost) leaf.
    TerminalPaneID firstPaneID() const;
    // The id of the rightmost (bottommost) leaf.
    TerminalPaneID lastPaneID() const;
    // The pane that sits next to the pane with the id across its innermost split: the nearest leaf
    // of its sibling subtree (the sibling's first leaf when the pane leads, its last when it
    // trails). None when the id is not in the tree or is the only leaf.
    std::optional<TerminalPaneID> neighbourOf(const TerminalPaneID& id) const;
    std::optional<TerminalSplitAxis> splitAxis() const;

    JsonValue toJson() const;
    static TerminalLayoutNode fromJson(const QJsonValue& value);

    bool operator==(const TerminalLayoutNode& other) const;

private:
    struct Data;
    explicit TerminalLayoutNode(std::shared_ptr<const Data> data);
    std::shared_ptr<const Data> m_data;
};

struct TerminalLayoutNode::Split {
    TerminalSplitAxis axis;
    TerminalLayoutNode leading; // left of a vertical split, top of a horizontal one
    TerminalLayoutNode trailing;
};

} // namespace kestrova
