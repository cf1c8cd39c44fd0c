/*
 * Normalizes workspace root URLs, compares tree items in depth, and converts the panel's value
 * types to and from JSON. Each toJson has a fromJson that reads the same keys, and larger values
 * hand their parts to the parts' own converters, so an item encodes its whole subtree and an edit
 * state encodes its mode. A key written on one side has to change on the other side too. Decoding
 * works on a fresh value that is returned at the end, so an exception on the way leaves no
 * half-filled result behind.
 */
#include "WorkspacePanelDomain/WorkspacePanelGitDecoration.h"
#include "WorkspacePanelDomain/WorkspacePanelInlineEditState.h"
#include "WorkspacePanelDomain/WorkspacePanelItem.h"
#include "WorkspacePanelDomain/WorkspacePanelRootDescriptor.h"
#include "WorkspacePanelDomain/WorkspacePanelSearchQuery.h"
#include "WorkspacePanelDomain/WorkspacePanelSearchResult.h"
#include "WorkspacePanelDomain/WorkspacePanelSelectionState.h"

#include <QDir>

#include <algorithm>

namespace kestrova {

// --- Root descriptor

QUrl WorkspacePanelRootDescriptor::standardizedURL(const QUrl& url)
{
    // Path cleaning follows file system rules, so a URL of any other scheme, or of none, is kept
    // exactly as given.
    if (!url.isLocalFile()) {
        return url;
    }
    // Cleaned while still percent-encoded, so bytes that are not UTF-8 survive.
    const QString path = url.path(QUrl::FullyEncoded);
    // Resolves "." and "..", doubled slashes and a trailing slash by text alone, without touching
    // the disk: "/srv/a/../b/" becomes "/srv/b".
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == path) {
        return url;
    }
    QUrl result = url;
    // The path is still percent-encoded here, so it must be parsed as encoded text. With setPath's
    // default decoded mode, "%20" would be taken literally and stored as "%2520".
    result.setPath(cleaned, QUrl::TolerantMode);
    return result;
}

// Gives the name to show for a URL. The result is for display only, because full decoding loses
// bytes that are not UTF-8 and a path cannot be rebuilt from it.
QString WorkspacePanelRootDescriptor::lastPathComponent(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    // Trailing slashes would make the last component empty; URLs that are not local files arrive
    // uncleaned and can have them. The size check keeps one character, so "//" ends as "/" and is
    // returned whole below.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    if (path == QLatin1String("/")) {
        return path;
    }
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and the whole path is the name.
    // "/srv/proj" gives "proj", and an empty path gives an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The id is stored as passed and is not derived from the URL, so cleaning the URL does not change
// it. A display name that is passed wins even when it is empty; only an absent one is derived.
WorkspacePanelRootDescriptor::WorkspacePanelRootDescriptor(WorkspacePanelItemID id, const QUrl& url,
                                                           std::optional<QString> displayName)
    : m_id(std::move(id))
    , m_url(standardizedURL(url))
{
    // The name comes from the cleaned path: a folder given as ".../proj/.." is named after the folder
    // it resolves to, never "..". For any other path its last component is the one given.
    m_displayName = displayName ? *std::move(displayName) : lastPathComponent(m_url);
}

JsonValue WorkspacePanelRootDescriptor::toJson() const
{
    // The URL is written fully encoded, which keeps bytes that are not UTF-8 and gives text that
    // the strict parse in fromJson accepts.
    return JsonObject{
        {QStringLiteral("id"), m_id.toJson()},
        {QStringLiteral("url"), m_url.toString(QUrl::FullyEncoded)},
        {QStringLiteral("displayName"), m_displayName},
    };
}

// The display name is required here, so the constructor's fallback to the last path component does
// not apply to decoded roots. The URL does pass through the constructor and is cleaned again.
WorkspacePanelRootDescriptor WorkspacePanelRootDescriptor::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspacePanelRootDescriptor");
    WorkspacePanelItemID id = WorkspacePanelItemID::fromJson(json::required(object, QStringLiteral("id")));
    const QString urlText = json::requiredString(object, QStringLiteral("url"));
    // Strict mode makes malformed text invalid, where the default tolerant mode would repair it
    // and yield a URL other than the one written.
    const QUrl url(urlText, QUrl::StrictMode);
    if (urlText.isEmpty() || !url.isValid()) {
        throw JsonDecodingError(QStringLiteral("Invalid URL string \"%1\" for \"url\".").arg(urlText));
    }
    QString displayName = json::requiredString(object, QStringLiteral("displayName"));
    return WorkspacePanelRootDescriptor(std::move(id), url, std::move(displayName));
}

// --- Git decoration

JsonValue WorkspacePanelGitDecoration::toJson() const
{
    // The status converter needs its namespace prefix, because inside this method the plain name
    // toJson finds the member function and hides the free one.
    return JsonObject{
        {QStringLiteral("badge"), badge},
        {QStringLiteral("status"), kestrova::toJson(status)},
        {QStringLiteral("containsChanges"), containsChanges},
    };
}

WorkspacePanelGitDecoration WorkspacePanelGitDecoration::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspacePanelGitDecoration");
    WorkspacePanelGitDecoration decoration;
    decoration.badge = json::requiredString(object, QStringLiteral("badge"));
    decoration.status = gitChangeStatusFromJson(json::required(object, QStringLiteral("status")));
    decoration.containsChanges = json::requiredBool(object, QStringLiteral("containsChanges"));
    return decoration;
}

// --- Item

WorkspacePanelItem::WorkspacePanelItem(WorkspacePanelItemID id, QString name, WorkspacePanelItemKind kind,
                                       QList<WorkspacePanelItem> children,
                                       std::optional<WorkspacePanelGitDecoration> gitDecoration,
                                       std::optional<WorkspacePanelFolderLoadState> folderLoadState)
    : id(std::move(id))
    , name(std::move(name))
    , kind(kind)
    , children(std::move(children))
    , gitDecoration(std::move(gitDecoration))
    , folderLoadState(folderLoadState.value_or(WorkspacePanelFolderLoadState::loaded))
{
}

// Compares whole subtrees, since comparing the children calls this operator again on each pair.
// Passing both end iterators makes lists of different length unequal instead of reading past the
// shorter one. Order counts: the same children in another order are not equal.
bool WorkspacePanelItem::operator==(const WorkspacePanelItem& other) const
{
    return id == other.id && name == other.name && kind == other.kind
        && std::equal(children.begin(), children.end(), other.children.begin(), other.children.end())
        && gitDecoration == other.gitDecoration && folderLoadState == other.folderLoadState
        && heldCount == other.heldCount;
}

JsonValue WorkspacePanelItem::toJson() const
{
    JsonArray childArray;
    // Recurses once per tree level. The array is written even when it is empty, because fromJson
    // requires the key for files as well as folders.
    for (const WorkspacePanelItem& child : children) {
        childArray.append(child.toJson());
    }
    JsonObject object{
        {QStringLiteral("id"), id.toJson()},
        {QStringLiteral("name"), name},
        {QStringLiteral("kind"), workspacePanelItemKind::toJson(kind)},
        {QStringLiteral("children"), childArray},
    };
    object.insertIfPresent(QStringLiteral("gitDecoration"), gitDecoration,
                           [](const WorkspacePanelGitDecoration& decoration) { return decoration.toJson(); });
    object.insert(QStringLiteral("folderLoadState"), workspacePanelFolderLoadState::toJson(folderLoadState));
    // Tests whether a count is present, not its value, so a count of 0 is still written. A missing
    // key reads back as no count.
    if (heldCount) {
        object.insert(QStringLiteral("heldCount"), *heldCount);
    }
    return object;
}

WorkspacePanelItem WorkspacePanelItem::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspacePanelItem");
    WorkspacePanelItem item;
    item.id = WorkspacePanelItemID::fromJson(json::required(object, QStringLiteral("id")));
    item.name = json::requiredString(object, QStringLiteral("name"));
    item.kind = workspacePanelItemKind::fromJson(json::required(object, QStringLiteral("kind")));
    // Children keep the order of the array; nothing is sorted here, so the encoded order becomes
    // the sibling order.
    for (const QJsonValue& child : json::requiredArray(object, QStringLiteral("children"))) {
        item.children.append(fromJson(child));
    }
    if (const std::optional<QJsonValue> decoration = json::optional(object, QStringLiteral("gitDecoration"))) {
        item.gitDecoration = WorkspacePanelGitDecoration::fromJson(*decoration);
    }
    item.folderLoadState =
        workspacePanelFolderLoadState::fromJson(json::required(object, QStringLiteral("folderLoadState")));
    item.heldCount = json::optionalInt64(object, QStringLiteral("heldCount"));
    return item;
}

// --- Selection

JsonValue WorkspacePanelSelectionState::toJson() const
{
    JsonArray ids;
    // Ids are written in the set's own order, so equal selections give the same array whatever
    // order the items were selected in.
    for (const WorkspacePanelItemID& id : selectedIDs) {
        ids.append(id.toJson());
    }
    JsonObject object{{QStringLiteral("selectedIDs"), ids}};
    object.insertIfPresent(QStringLiteral("editingID"), editingID,
                           [](const WorkspacePanelItemID& id) { return id.toJson(); });
    return object;
}

WorkspacePanelSelectionState WorkspacePanelSelectionState::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspacePanelSelectionState");
    WorkspacePanelSelectionState selection;
    // Inserting into the set drops repeats: an array holding a, b, a gives two selected ids. The
    // ids are not checked against any tree.
    for (const QJsonValue& id : json::requiredArray(object, QStringLiteral("selectedIDs"))) {
        selection.selectedIDs.insert(WorkspacePanelItemID::fromJson(id));
    }
    if (const std::optional<QJsonValue> editing = json::optional(object, QStringLiteral("editingID"))) {
        selection.editingID = WorkspacePanelItemID::fromJson(*editing);
    }
    return selection;
}

// --- Inline edit

namespace {

// These names are part of the encoded form and are shared by the encoder and the decoder. Changing
// one makes values encoded earlier unreadable under their old name.
const QString kCreateFile = QStringLiteral("createFile");
const QString kCreateFolder = QStringLiteral("createFolder");
const QString kRename = QStringLiteral("rename");

} // namespace

JsonValue WorkspacePanelInlineEditMode::toJson() const
{
    if (const auto* create = std::get_if<CreateFile>(&value)) {
        return json::encodeCase(kCreateFile, JsonObject{{QStringLiteral("parent"), create->parent.toJson()}});
    }
    if (const auto* create = std::get_if<CreateFolder>(&value)) {
        return json::encodeCase(kCreateFolder, JsonObject{{QStringLiteral("parent"), create->parent.toJson()}});
    }
    // Only Rename is left once both create cases have been ruled out. If the variant gains another
    // alternative, std::get throws std::bad_variant_access here until that alternative has its own
    // branch above.
    const Rename& rename = std::get<Rename>(value);
    return json::encodeCase(kRename, JsonObject{
                                         {QStringLiteral("item"), rename.item.toJson()},
                                         {QStringLiteral("originalName"), rename.originalName},
                                     });
}

WorkspacePanelInlineEditMode WorkspacePanelInlineEditMode::fromJson(const QJsonValue& value)
{
    const json::DecodedCase decoded =
        json::decodeCase(value, QStringList{kCreateFile, kCreateFolder, kRename}, u"WorkspacePanelInlineEditMode");
    // The case name is passed as the context, so a payload of the wrong shape is reported under
    // its case and not under the whole mode.
    const QJsonObject payload = json::toObject(decoded.payload, decoded.name);
    if (decoded.name == kRename) {
        return rename(WorkspacePanelItemID::fromJson(json::required(payload, QStringLiteral("item"))),
                      json::requiredString(payload, QStringLiteral("originalName")));
    }
    WorkspacePanelItemID parent = WorkspacePanelItemID::fromJson(json::required(payload, QStringLiteral("parent")));
    // Both create cases have the same payload, a parent id, so only the name tells them apart. Any
    // name other than createFile ends up as createFolder, so a case added to the list above needs
    // its own branch before this point.
    return decoded.name == kCreateFile ? createFile(std::move(parent)) : createFolder(std::move(parent));
}

JsonValue WorkspacePanelInlineEditState::toJson() const
{
    return JsonObject{
        {QStringLiteral("itemID"), itemID.toJson()},
        {QStringLiteral("draftName"), draftName},
        {QStringLiteral("mode"), mode.toJson()},
    };
}

// The item id and the mode are decoded independently; that the id fits the mode's parent or item
// is not checked here. The draft name is kept as it was typed, without trimming.
WorkspacePanelInlineEditState WorkspacePanelInlineEditState::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspacePanelInlineEditState");
    WorkspacePanelInlineEditState state;
    state.itemID = WorkspacePanelItemID::fromJson(json::required(object, QStringLiteral("itemID")));
    state.draftName = json::requiredString(object, QStringLiteral("draftName"));
    state.mode = WorkspacePanelInlineEditMode::fromJson(json::required(object, QStringLiteral("mode")));
    return state;
}

// --- Search

JsonValue WorkspacePanelSearchQuery::toJson() const
{
    return JsonObject{{QStringLiteral("text"), text}, {QStringLiteral("isCaseSensitive"), isCaseSensitive}};
}

WorkspacePanelSearchQuery WorkspacePanelSearchQuery::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspacePanelSearchQuery");
    // Braced values are evaluated from left to right, so when both keys are bad the error is about
    // the text.
    return {json::requiredString(object, QStringLiteral("text")),
            json::requiredBool(object, QStringLiteral("isCaseSensitive"))};
}

JsonValue WorkspacePanelSearchResult::toJson() const
{
    return JsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("path"), path},
        {QStringLiteral("line"), line},
        {QStringLiteral("preview"), preview},
    };
}

WorkspacePanelSearchResult WorkspacePanelSearchResult::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspacePanelSearchResult");
    // The values are matched by position. Three of the four are strings, so swapping two of them
    // would still compile but put, say, the preview into the path.
    return {json::requiredString(object, QStringLiteral("id")), json::requiredString(object, QStringLiteral("path")),
            json::requiredInt64(object, QStringLiteral("line")), json::requiredString(object, QStringLiteral("preview"))};
}

} // namespace kestrova
