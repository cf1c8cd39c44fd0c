/*
 * Implements the pane split tree as immutable nodes behind shared pointers. Queries walk down from
 * a node, while edits build new split nodes on the way back up and leave the old tree intact for
 * whoever still holds it. A node is either a leaf or a split with two children, so a walk that
 * stops at the first non-split always ends on a leaf. The JSON functions recurse through the same
 * two cases.
 */
#include "TerminalDomain/TerminalLayoutNode.h"

#include <variant>

namespace kestrova {

// The variant needs Split to be complete, and Split holds nodes by value. The cycle ends because a
// node stores only a pointer to Data, which may be incomplete in the header.
struct TerminalLayoutNode::Data {
    std::variant<TerminalPaneID, Split> value;
};

TerminalLayoutNode::TerminalLayoutNode(std::shared_ptr<const Data> data)
    : m_data(std::move(data))
{
}

TerminalLayoutNode TerminalLayoutNode::pane(TerminalPaneID id)
{
    return TerminalLayoutNode(std::make_shared<const Data>(Data{std::move(id)}));
}

TerminalLayoutNode TerminalLayoutNode::split(TerminalSplitAxis axis, TerminalLayoutNode leading,
                                             TerminalLayoutNode trailing)
{
    return TerminalLayoutNode(
        std::make_shared<const Data>(Data{Split{axis, std::move(leading), std::move(trailing)}}));
}

bool TerminalLayoutNode::isPane() const
{
    return std::holds_alternative<TerminalPaneID>(m_data->value);
}

const TerminalPaneID* TerminalLayoutNode::asPane() const
{
    return std::get_if<TerminalPaneID>(&m_data->value);
}

const TerminalLayoutNode::Split* TerminalLayoutNode::asSplit() const
{
    return std::get_if<Split>(&m_data->value);
}

namespace {

void collectPaneIDs(const TerminalLayoutNode& node, QList<TerminalPaneID>& out)
{
    if (const auto* id = node.asPane()) {
        out.append(*id);
        return;
    }
    // A node that is not a leaf is a split, so this pointer is never null here. The same reasoning
    // holds wherever asSplit follows a failed asPane.
    const auto* split = node.asSplit();
    collectPaneIDs(split->leading, out);
    collectPaneIDs(split->trailing, out);
}

} // namespace

QList<TerminalPaneID> TerminalLayoutNode::paneIDs() const
{
    QList<TerminalPaneID> ids;
    collectPaneIDs(*this, ids);
    return ids;
}

bool TerminalLayoutNode::contains(const TerminalPaneID& id) const
{
    // Recurses into the leading side only and loops along the trailing side, so a long chain of
    // trailing splits does not deepen the call stack.
    const TerminalLayoutNode* node = this;
    while (const auto* split = node->asSplit()) {
        if (split->leading.contains(id)) {
            return true;
        }
        node = &split->trailing;
    }
    return *node->asPane() == id;
}

TerminalLayoutNode TerminalLayoutNode::replacingPane(const TerminalPaneID& id,
                                                     const TerminalLayoutNode& replacement) const
{
    // The replacement is inserted without being searched again, so it may itself contain the id.
    // Replacing A by a split of A and B therefore ends after one step instead of nesting forever.
    if (const auto* leaf = asPane()) {
        return *leaf == id ? replacement : *this;
    }
    // Splits are rebuilt even where nothing below them matched; the result then compares equal to
    // the old tree although its root is a new object.
    const auto* node = asSplit();
    return split(node->axis, node->leading.replacingPane(id, replacement),
                 node->trailing.replacingPane(id, replacement));
}

std::optional<TerminalLayoutNode> TerminalLayoutNode::removingPane(const TerminalPaneID& id) const
{
    if (const auto* leaf = asPane()) {
        return *leaf == id ? std::nullopt : std::optional<TerminalLayoutNode>(*this);
    }
    // Both sides are pruned first, then the split is kept only if both survive. Removing B from
    // split(A, split(B, C)) turns the inner split into C and the result into split(A, C).
    const auto* node = asSplit();
    auto leading = node->leading.removingPane(id);
    auto trailing = node->trailing.removingPane(id);
    // When both sides are gone, trailing is empty as well, so this return also reports that no
    // tree is left.
    if (!leading) {
        return trailing;
    }
    if (!trailing) {
        return leading;
    }
    return split(node->axis, std::move(*leading), std::move(*trailing));
}

TerminalPaneID TerminalLayoutNode::firstPaneID() const
{
    const TerminalLayoutNode* node = this;
    while (const auto* split = node->asSplit()) {
        node = &split->leading;
    }
    return *node->asPane();
}

TerminalPaneID TerminalLayoutNode::lastPaneID() const
{
    const TerminalLayoutNode* node = this;
    while (const auto* split = node->asSplit()) {
        node = &split->trailing;
    }
    return *node->asPane();
}

// In split(split(A, B), C) the neighbour of C is B, the last leaf of the leading side, and A and B
// are each other's neighbours. The id must still be in the tree, so ask before removing the pane.
std::optional<TerminalPaneID> TerminalLayoutNode::neighbourOf(const TerminalPaneID& id) const
{
    const auto* node = asSplit();
    if (node == nullptr) {
        return std::nullopt;
    }
    if (const auto* leaf = node->leading.asPane(); leaf && *leaf == id) {
        return node->trailing.firstPaneID();
    }
    if (const auto* leaf = node->trailing.asPane(); leaf && *leaf == id) {
        return node->leading.lastPaneID();
    }
    // Neither child is the wanted leaf itself at this point, so a child containing the id is a
    // split and the recursion finds a neighbour inside it.
    if (node->leading.contains(id)) {
        return node->leading.neighbourOf(id);
    }
    if (node->trailing.contains(id)) {
        return node->trailing.neighbourOf(id);
    }
    return std::nullopt;
}

// Reports the axis of this node alone; splits further down may have other axes.
std::optional<TerminalSplitAxis> TerminalLayoutNode::splitAxis() const
{
    if (const auto* node = asSplit()) {
        return node->axis;
    }
    return std::nullopt;
}

bool TerminalLayoutNode::operator==(const TerminalLayoutNode& other) const
{
    // Nodes never change after construction, so the same data means equal trees and the walk below
    // can be skipped.
    if (m_data == other.m_data) {
        return true; // shared subtree
    }
    const auto* leaf = asPane();
    const auto* otherLeaf = other.asPane();
    // A leaf never equals a split. Past this block both nodes are splits, which makes the
    // dereferences below valid.
    if (leaf || otherLeaf) {
        return leaf && otherLeaf && *leaf == *otherLeaf;
    }
    const auto* split = asSplit();
    const auto* otherSplit = other.asSplit();
    return split->axis == otherSplit->axis && split->leading == otherSplit->leading
        && split->trailing == otherSplit->trailing;
}

JsonValue TerminalLayoutNode::toJson() const
{
    if (const auto* leaf = asPane()) {
        return json::encodeCase(QStringLiteral("pane"), JsonObject{{QStringLiteral("_0"), leaf->toJson()}});
    }
    const auto* node = asSplit();
    // The member toJson hides the free functions of that name, so the call for the axis has to be
    // qualified.
    return json::encodeCase(QStringLiteral("split"), JsonObject{
                                                         {QStringLiteral("axis"), kestrova::toJson(node->axis)},
                                                         {QStringLiteral("leading"), node->leading.toJson()},
                                                         {QStringLiteral("trailing"), node->trailing.toJson()},
                                                     });
}

TerminalLayoutNode TerminalLayoutNode::fromJson(const QJsonValue& value)
{
    // Whatever is not "pane" is read as a split further down, so a new case in this list needs a
    // branch of its own.
    const auto decoded = json::decodeCase(value, {u"pane", u"split"}, u"TerminalLayoutNode");
    if (decoded.name == u"pane") {
        const QJsonObject payload = json::toObject(decoded.payload, u"pane");
        return pane(TerminalPaneID::fromJson(json::required(payload, QStringLiteral("_0"))));
    }
    const QJsonObject payload = json::toObject(decoded.payload, u"split");
    const TerminalSplitAxis axis = terminalSplitAxisFromJson(json::required(payload, QStringLiteral("axis")));
    // Children are decoded before their parent is built, and an exception from any level leaves no
    // partial tree behind.
    TerminalLayoutNode leading = fromJson(json::required(payload, QStringLiteral("leading")));
    TerminalLayoutNode trailing = fromJson(json::required(payload, QStringLiteral("trailing")));
    return split(axis, std::move(leading), std::move(trailing));
}

} // namespace kestrova
