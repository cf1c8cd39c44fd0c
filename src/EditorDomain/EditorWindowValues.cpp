/*
 * Turns an editor area's split tree, view states and whole window state into JSON and back, and
 * compares or queries them. The window state hands its layout, groups and view states to their own
 * converters, so an exception from a nested fromJson also ends the outer one and the caller gets
 * no half-filled state. Hash maps are written as sorted arrays and refilled with a check for
 * duplicates. toJson does not consult isEncodable, so a caller that may hold non-finite offsets
 * has to ask first.
 */
#include "EditorDomain/EditorLayout.h"
#include "EditorDomain/EditorViewState.h"
#include "EditorDomain/EditorWindowState.h"

#include <QStringList>

#include <algorithm>

namespace kestrova {

JsonValue EditorLayout::toJson() const
{
    // A leaf stores its id under "_0", the same key fromJson asks for, so the two must change
    // together.
    if (isGroup()) {
        return json::encodeCase(QStringLiteral("group"), JsonObject{{QStringLiteral("_0"), groupID.toJson()}});
    }
    // Recurses once per level of the split tree and keeps the children in list order, which
    // equality depends on.
    JsonArray childArray;
    for (const EditorLayout& child : children) {
        childArray.append(child.toJson());
    }
    return json::encodeCase(QStringLiteral("split"), JsonObject{
                                                         {QStringLiteral("orientation"), kestrova::toJson(orientation)},
                                                         {QStringLiteral("children"), childArray},
                                                     });
}

EditorLayout EditorLayout::fromJson(const QJsonValue& value)
{
    const json::DecodedCase decoded = json::decodeCase(value, {u"group", u"split"}, u"EditorLayout");
    const QJsonObject payload = json::toObject(decoded.payload, decoded.name);
    if (decoded.name == u"group") {
        return group(EditorGroupID::fromJson(json::required(payload, QStringLiteral("_0"))));
    }
    // decodeCase is given the two permitted names, so whatever is not a group is read as a split
    // from here on.
    const EditorSplitOrientation orientation
        = editorSplitOrientationFromJson(json::required(payload, QStringLiteral("orientation")));
    std::vector<EditorLayout> children;
    for (const QJsonValue& child : json::requiredArray(payload, QStringLiteral("children"))) {
        children.push_back(fromJson(child));
    }
    return split(orientation, std::move(children));
}

// Fields that the kind does not use are left out: two groups with the same id are equal whatever
// their orientation or children hold.
bool EditorLayout::operator==(const EditorLayout& other) const
{
    if (kind != other.kind) {
        return false;
    }
    if (isGroup()) {
        return groupID == other.groupID;
    }
    return orientation == other.orientation && children == other.children;
}

JsonValue EditorViewState::toJson() const
{
    return JsonObject{
        {QStringLiteral("selection"), selection.toJson()},
        {QStringLiteral("scrollHorizontal"), scrollHorizontal},
        {QStringLiteral("scrollVertical"), scrollVertical},
    };
}

EditorViewState EditorViewState::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorViewState");
    // The offsets are passed on as read, with no range check here.
    return unclamped(EditorSelection::fromJson(json::required(object, QStringLiteral("selection"))),
                     json::requiredDouble(object, QStringLiteral("scrollHorizontal")),
                     json::requiredDouble(object, QStringLiteral("scrollVertical")));
}

std::optional<EditorGroup> EditorWindowState::focusedGroup() const
{
    if (!focusedGroupID) {
        return std::nullopt;
    }
    // One lookup that tells a missing id from a stored group; value() would answer a missing id
    // with a default group.
    const auto it = groups.constFind(*focusedGroupID);
    if (it == groups.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

bool EditorWindowState::isEncodable() const
{
    // QHash iterators yield values, not keys. With no view states the answer is true.
    return std::all_of(viewStates.cbegin(), viewStates.cend(),
                       [](const EditorViewState& state) { return state.hasFiniteOffsets(); });
}

JsonValue EditorWindowState::toJson() const
{
    // Left unsorted, because the position in this list is the recency.
    JsonArray mruArray;
    for (const EditorGroupID& id : mruGroupIDs) {
        mruArray.append(id.toJson());
    }

    // The maps have no order of their own; ids and URLs in order keep the text reproducible.
    QList<EditorGroupID> groupIDs = groups.keys();
    std::sort(groupIDs.begin(), groupIDs.end());
    JsonArray groupArray;
    for (const EditorGroupID& id : std::as_const(groupIDs)) {
        groupArray.append(JsonObject{{QStringLiteral("group"), groups.value(id).toJson()}});
    }

    QList<QUrl> urls = viewStates.keys();
    std::sort(urls.begin(), urls.end(), [](const QUrl& left, const QUrl& right) {
        return left.toString(QUrl::FullyEncoded) < right.toString(QUrl::FullyEncoded);
    });
    JsonArray viewStateArray;
    for (const QUrl& url : std::as_const(urls)) {
        viewStateArray.append(JsonObject{
            {QStringLiteral("url"), editorurl::toJson(url)},
            {QStringLiteral("state"), viewStates.value(url).toJson()},
        });
    }

    JsonObject object{{QStringLiteral("layout"), layout.toJson()}};
    object.insertIfPresent(QStringLiteral("focusedGroupID"), focusedGroupID,
                           [](const EditorGroupID& id) { return id.toJson(); });
    object.insert(QStringLiteral("mruGroupIDs"), mruArray);
    object.insert(QStringLiteral("groups"), groupArray);
    object.insert(QStringLiteral("viewStates"), viewStateArray);
    return object;
}

EditorWindowState EditorWindowState::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorWindowState");
    EditorWindowState state;
    state.layout = EditorLayout::fromJson(json::required(object, QStringLiteral("layout")));
    if (const auto focused = json::optional(object, QStringLiteral("focusedGroupID"))) {
        state.focusedGroupID = EditorGroupID::fromJson(*focused);
    }
    // Ids are taken as they stand: a repeated id, or one with no entry in "groups", decodes
    // without an error.
    for (const QJsonValue& id : json::requiredArray(object, QStringLiteral("mruGroupIDs"))) {
        state.mruGroupIDs.append(EditorGroupID::fromJson(id));
    }
    for (const QJsonValue& entry : json::requiredArray(object, QStringLiteral("groups"))) {
        const QJsonObject entryObject = json::toObject(entry, u"GroupEntry");
        EditorGroup group = EditorGroup::fromJson(json::required(entryObject, QStringLiteral("group")));
        // Copied before the group is moved into the map, since the id is needed as the key.
        const EditorGroupID id(group.id);
        // QHash::insert would replace the earlier group silently. With ids A, B, A the third entry
        // throws.
        if (state.groups.contains(id)) {
            throw JsonDecodingError(QStringLiteral("Group %1 appears twice.").arg(id.description()));
        }
        state.groups.insert(id, std::move(group));
    }
    for (const QJsonValue& entry : json::requiredArray(object, QStringLiteral("viewStates"))) {
        const QJsonObject entryObject = json::toObject(entry, u"ViewStateEntry");
        const QUrl url = editorurl::fromJson(json::required(entryObject, QStringLiteral("url")), u"url");
        const EditorViewState viewState = EditorViewState::fromJson(json::required(entryObject, QStringLiteral("state")));
        // Compared after decoding, so two strings that decode to equal URLs count as duplicates.
        if (state.viewStates.contains(url)) {
            throw JsonDecodingError(
                QStringLiteral("View state for %1 appears twice.").arg(url.toString(QUrl::FullyEncoded)));
        }
        state.viewStates.insert(url, viewState);
    }
    return state;
}

} // namespace kestrova
