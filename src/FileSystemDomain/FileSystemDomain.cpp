/*
 * Builds file-tree nodes, converts nodes, search queries and search results to and from JSON, and
 * turns typed failures into exception text. A node's JSON nests its children, so writing, reading
 * and comparing a tree all recurse through it. Keys written by each toJson are the ones the
 * matching fromJson requires. The two exception types compose their diagnostic text once, at
 * construction, and keep the structured values beside it for callers to inspect.
 */
#include "FileSystemDomain/FileOperationError.h"
#include "FileSystemDomain/FileSystemError.h"
#include "FileSystemDomain/FileSystemNode.h"
#include "FileSystemDomain/FileSystemSearchQuery.h"
#include "FileSystemDomain/FileSystemSearchResult.h"

#include <algorithm>



namespace kestrova {

// An explicit load state is stored as given, whatever the kind; the kind decides only when the
// optional is empty. Inside the initialisers the plain names mean the parameters, so `kind` there
// is the argument and not the member.
FileSystemNode::FileSystemNode(FileSystemNodeID id, QString name, FileSystemNodeKind kind,
                               QList<FileSystemNode> children,
                               std::optional<FileSystemFolderLoadState> folderLoadState)
    : id(std::move(id))
    , name(std::move(name))
    , kind(kind)
    , children(std::move(children))
    , folderLoadState(folderLoadState.value_or(kind == FileSystemNodeKind::folder
                                                   ? FileSystemFolderLoadState::notLoaded
                                                   : FileSystemFolderLoadState::loaded))
{
}

bool FileSystemNode::operator==(const FileSystemNode& other) const
{
    // The four-iterator std::equal also compares lengths, so a list that is merely the beginning
    // of the other is unequal. Each element pair comes back to this operator, which makes the
    // comparison cover the whole subtree.
    return id == other.id && name == other.name && kind == other.kind && folderLoadState == other.folderLoadState
        && std::equal(children.begin(), children.end(), other.children.begin(), other.children.end());
}

JsonValue FileSystemNode::toJson() const
{
    JsonArray childArray;
    for (const FileSystemNode& child : children) {
        childArray.append(child.toJson());
    }
    // A file or an unread folder still writes "children", as an empty array, because fromJson
    // requires the key.
    return JsonObject{
        {QStringLiteral("id"), id.toJson()},
        {QStringLiteral("name"), name},
        {QStringLiteral("kind"), fileSystemNodeKind::toJson(kind)},
        {QStringLiteral("children"), childArray},
        {QStringLiteral("folderLoadState"), fileSystemFolderLoadState::toJson(folderLoadState)},
    };
}

FileSystemNode FileSystemNode::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"FileSystemNode");
    FileSystemNode node;
    node.id = FileSystemNodeID::fromJson(json::required(object, QStringLiteral("id")));
    node.name = json::requiredString(object, QStringLiteral("name"));
    node.kind = fileSystemNodeKind::fromJson(json::required(object, QStringLiteral("kind")));
    for (const QJsonValue& child : json::requiredArray(object, QStringLiteral("children"))) {
        node.children.append(fromJson(child));
    }
    // Taken from the JSON rather than derived from the kind, so a folder saved as `loading` comes
    // back as `loading`.
    node.folderLoadState =
        fileSystemFolderLoadState::fromJson(json::required(object, QStringLiteral("folderLoadState")));
    return node;
}

JsonValue FileSystemSearchQuery::toJson() const
{
    return JsonObject{{QStringLiteral("text"), text}, {QStringLiteral("isCaseSensitive"), isCaseSensitive}};
}

FileSystemSearchQuery FileSystemSearchQuery::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"FileSystemSearchQuery");
    return {json::requiredString(object, QStringLiteral("text")),
            json::requiredBool(object, QStringLiteral("isCaseSensitive"))};
}

JsonValue FileSystemSearchResult::toJson() const
{
    return JsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("path"), path},
        {QStringLiteral("line"), line},
        {QStringLiteral("preview"), preview},
    };
}

FileSystemSearchResult FileSystemSearchResult::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"FileSystemSearchResult");
    // The values are positional and must follow the field order of the struct: "id" and "path" are
    // both strings, so swapping them would still compile.
    return {json::requiredString(object, QStringLiteral("id")), json::requiredString(object, QStringLiteral("path")),
            json::requiredInt64(object, QStringLiteral("line")), json::requiredString(object, QStringLiteral("preview"))};
}

namespace {

const char* caseName(FileSystemError::Case errorCase)
{
    switch (errorCase) {
    case FileSystemError::Case::itemNotFound:
        return "itemNotFound";
    case FileSystemError::Case::parentNotFound:
        return "parentNotFound";
    case FileSystemError::Case::invalidName:
        return "invalidName";
    case FileSystemError::Case::cannotMoveIntoSelf:
        return "cannotMoveIntoSelf";
    case FileSystemError::Case::outsideWorkspace:
        return "outsideWorkspace";
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets compilers
    // warn when a new case has no name here.
    return "unknown";
}

std::string diagnosticText(FileSystemError::Case errorCase, const QString& payload)
{
    std::string text = caseName(errorCase);
    // Null means no payload, whereas an empty payload is still shown: a refused empty name reads
    // invalidName(""), and a move into itself reads just cannotMoveIntoSelf.
    if (!payload.isNull()) {
        text += "(\"" + payload.toStdString() + "\")";
    }
    return text;
}

QString payloadText(const std::variant<std::monostate, FileSystemNodeID, QString>& payload)
{
    if (const auto* id = std::get_if<FileSystemNodeID>(&payload)) {
        // A null id becomes an empty, non-null text, so that diagnosticText does not mistake it
        // for an absent payload.
        return id->rawValue.isNull() ? QStringLiteral("") : id->rawValue;
    }
    if (const auto* name = std::get_if<QString>(&payload)) {
        return name->isNull() ? QStringLiteral("") : *name;
    }
    return {};
}

} // namespace

// The base class is initialised first, so the text is made from `payload` before the move into
// m_payload empties it.
FileSystemError::FileSystemError(Case errorCase, Payload payload)
    : std::runtime_error(diagnosticText(errorCase, payloadText(payload)))
    , m_case(errorCase)
    , m_payload(std::move(payload))
{
}

FileSystemNodeID FileSystemError::nodeID() const
{
    // The type held by the variant decides, not m_case; get_if gives a null pointer on a mismatch
    // instead of throwing.
    if (const auto* id = std::get_if<FileSystemNodeID>(&m_payload)) {
        return *id;
    }
    return {};
}

QString FileSystemError::name() const
{
    if (const auto* name = std::get_if<QString>(&m_payload)) {
        return *name;
    }
    return {};
}

namespace {

std::string operationText(int code, const QString& operation, const QString& path, const QString& otherPath)
{
    QString text = operation + QStringLiteral(" \"") + path + QLatin1Char('"');
    // Only operations with a second path get the "to" part: "move", "a" and "b" give move "a" to
    // "b": followed by the system's message for the code.
    if (!otherPath.isEmpty()) {
        text += QStringLiteral(" to \"") + otherPath + QLatin1Char('"');
    }
    text += QStringLiteral(": ") + qt_error_string(code);
    return text.toStdString();
}

} // namespace

FileOperationError::FileOperationError(int code, QString operation, QString path, QString otherPath)
    : std::runtime_error(operationText(code, operation, path, otherPath))
    , m_code(code)
    , m_operation(std::move(operation))
    , m_path(std::move(path))
    , m_otherPath(std::move(otherPath))
{
}

} // namespace kestrova
