/*
 * Converts editor tabs and groups to and from JSON, compares tabs, and looks up a group's active
 * tab. A group is written and read tab by tab through EditorTab, which passes its document URL
 * through the `editorurl` pair. Ids are not checked against each other on reading, so a decoded
 * group may name an active tab it does not hold, and `activeTab` then answers none.
 */
#include "EditorDomain/EditorGroup.h"
#include "EditorDomain/EditorTab.h"
#include "EditorDomain/EditorText.h"

namespace kestrova {

namespace editorurl {

JsonValue toJson(const QUrl& url)
{
    // Full encoding writes a space as %20, for example, which the strict parse in `fromJson`
    // needs: it rejects a raw space.
    return url.toString(QUrl::FullyEncoded);
}

QUrl fromJson(const QJsonValue& value, QStringView context)
{
    const QString text = json::toString(value, context);
    const QUrl url(text, QUrl::StrictMode);
    // The exception is not caught in EditorTab::fromJson or EditorGroup::fromJson, so one bad URL
    // fails the decoding of the whole group.
    if (text.isEmpty() || !url.isValid()) {
        throw JsonDecodingError(QStringLiteral("Invalid URL string \"%1\" for \"%2\".").arg(text, context.toString()));
    }
    return url;
}

} // namespace editorurl

JsonValue EditorTab::toJson() const
{
    return JsonObject{
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("bufferID"), editorurl::toJson(bufferID)},
        {QStringLiteral("title"), title},
        {QStringLiteral("isPinned"), isPinned},
        {QStringLiteral("isPreview"), isPreview},
        {QStringLiteral("isDirtySnapshot"), isDirtySnapshot},
    };
}

EditorTab EditorTab::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorTab");
    return EditorTab(json::toUuid(json::required(object, QStringLiteral("id")), u"id"),
                     editorurl::fromJson(json::required(object, QStringLiteral("bufferID")), u"bufferID"),
                     json::requiredString(object, QStringLiteral("title")),
                     json::requiredBool(object, QStringLiteral("isPinned")),
                     json::requiredBool(object, QStringLiteral("isPreview")),
                     json::requiredBool(object, QStringLiteral("isDirtySnapshot")));
}

bool EditorTab::operator==(const EditorTab& other) const
{
    // Written out because the title is compared as Unicode text, where a defaulted operator would
    // compare its code units. The defaulted equality of EditorGroup and of the `Open` command goes
    // through this.
    return id == other.id && bufferID == other.bufferID && editor::textEqual(title, other.title)
        && isPinned == other.isPinned && isPreview == other.isPreview && isDirtySnapshot == other.isDirtySnapshot;
}

std::optional<EditorTab> EditorGroup::activeTab() const
{
    if (!activeTabID) {
        return std::nullopt;
    }
    for (const EditorTab& tab : tabs) {
        if (tab.id == *activeTabID) {
            // This is a copy, so changing the answer does not change the tab in the group.
            return tab;
        }
    }
    return std::nullopt;
}

JsonValue EditorGroup::toJson() const
{
    JsonArray tabArray;
    for (const EditorTab& tab : tabs) {
        tabArray.append(tab.toJson());
    }
    JsonArray mruArray;
    for (const QUuid& tabID : mruTabIDs) {
        mruArray.append(json::uuidText(tabID));
    }
    JsonObject object{{QStringLiteral("id"), json::uuidText(id)}, {QStringLiteral("tabs"), tabArray}};
    object.insertIfPresent(QStringLiteral("activeTabID"), activeTabID,
                           [](const QUuid& tabID) { return JsonValue(json::uuidText(tabID)); });
    object.insert(QStringLiteral("mruTabIDs"), mruArray);
    return object;
}

EditorGroup EditorGroup::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorGroup");
    EditorGroup group;
    group.id = json::toUuid(json::required(object, QStringLiteral("id")), u"id");
    for (const QJsonValue& tab : json::requiredArray(object, QStringLiteral("tabs"))) {
        group.tabs.append(EditorTab::fromJson(tab));
    }
    // A missing or null key leaves `activeTabID` empty, which matches `toJson` leaving the key
    // out.
    if (const auto active = json::optional(object, QStringLiteral("activeTabID"))) {
        group.activeTabID = json::toUuid(*active, u"activeTabID");
    }
    // The order is kept as read, since position in this list is what ranks the tabs by recent
    // selection. Repeated ids and ids without a tab are kept too, until the group service prunes
    // or reorders the list.
    for (const QJsonValue& tabID : json::requiredArray(object, QStringLiteral("mruTabIDs"))) {
        group.mruTabIDs.append(json::toUuid(tabID, u"mruTabIDs"));
    }
    return group;
}

} // namespace kestrova
