/*
 * Writes a layout state to JSON and reads it back, delegating the tree, the ids and the panes to
 * their own types. Decoding checks the shape of each part but does not compare the parts, so
 * whether tree, table and focus agree depends on the input.
 */
#include "TerminalDomain/TerminalLayoutState.h"

#include <algorithm>

namespace kestrova {

JsonValue TerminalLayoutState::toJson() const
{
    JsonObject object;
    object.insertIfPresent(QStringLiteral("root"), root, [](const TerminalLayoutNode& node) { return node.toJson(); });

    // The pairs have no meaningful order; writing them by id keeps the text stable.
    QList<TerminalPaneID> ids = panes.keys();
    // QHash yields its keys in no fixed order, so without the sort equal states could produce
    // different text.
    std::sort(ids.begin(), ids.end());
    JsonArray pairs;
    for (const auto& id : ids) {
        // The id must come directly before its pane, because the reader takes the elements two by
        // two.
        pairs.append(id.toJson());
        pairs.append(panes.value(id).toJson());
    }
    object.insert(QStringLiteral("panes"), pairs);

    object.insertIfPresent(QStringLiteral("focusedPaneID"), focusedPaneID,
                           [](const TerminalPaneID& id) { return id.toJson(); });
    return object;
}

TerminalLayoutState TerminalLayoutState::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"TerminalLayoutState");
    TerminalLayoutState state;
    if (const auto root = json::optional(object, QStringLiteral("root"))) {
        state.root = TerminalLayoutNode::fromJson(*root);
    }
    const QJsonArray pairs = json::requiredArray(object, QStringLiteral("panes"));
    // An even length guarantees that index i + 1 exists in the loop below; an empty array is valid
    // and gives no panes.
    if (pairs.size() % 2 != 0) {
        throw JsonDecodingError(QStringLiteral("Expected collection of key-value pairs; encountered odd-length array "
                                               "instead for \"panes\"."));
    }
    for (qsizetype i = 0; i < pairs.size(); i += 2) {
        // A repeated id keeps the later pane.
        state.panes.insert(TerminalPaneID::fromJson(pairs.at(i)), TerminalPane::fromJson(pairs.at(i + 1)));
    }
    if (const auto focused = json::optional(object, QStringLiteral("focusedPaneID"))) {
        state.focusedPaneID = TerminalPaneID::fromJson(*focused);
    }
    return state;
}

} // namespace kestrova
