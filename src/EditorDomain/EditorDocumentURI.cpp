#include "EditorDomain/EditorDocumentURI.h"

#include "FileSystemDomain/LocalFilePath.h"

namespace kestrova::editor {

namespace {

const QString& fileIDPrefix()
{
    static const QString prefix = QStringLiteral("file://");
    return prefix;
}

// The path of a file identifier ("file://" and a path starting with "/").
std::optional<QString> filePath(const EditorDocumentID& id)
{
    if (!id.rawValue.startsWith(fileIDPrefix()) || id.rawValue.size() <= fileIDPrefix().size()
        || id.rawValue[fileIDPrefix().size()] != QLatin1Char('/')) {
        return std::nullopt;
    }
    return id.rawValue.sliced(fileIDPrefix().size());
}

} // namespace

std::optional<QUrl> documentURL(const EditorDocumentID& id)
{
    if (const std::optional<QString> path = filePath(id)) {
        return localfilepath::fileURL(*path);
    }
    const QUrl url(id.rawValue, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

QString documentURI(const EditorDocumentID& id)
{
    const std::optional<QUrl> url = documentURL(id);
    return url ? url->toString(QUrl::FullyEncoded) : id.rawValue;
}

EditorDocumentID documentID(const QUrl& url)
{
    if (url.isLocalFile()) {
        // The path as text with escaped bytes: a name that is not UTF-8 keeps its own identity.
        const QString path = localfilepath::toLocalText(url);
        return EditorDocumentID(fileIDPrefix() + (path.isEmpty() ? url.toLocalFile() : path));
    }
    return EditorDocumentID(url.toString(QUrl::FullyEncoded));
}

EditorDocumentID documentIDOfURI(const QString& uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return EditorDocumentID(uri);
    }
    return documentID(url);
}

bool isSameDocument(const EditorDocumentID& locationID, const std::optional<QString>& locationURI,
                    const EditorDocumentID& own)
{
    if (locationURI) {
        return documentIDOfURI(*locationURI) == own;
    }
    // An identifier in the URI form (as a server's answer may carry) names the same file as the plain
    // one; one already in the identifier form is compared as it stands.
    return locationID == own || documentIDOfURI(locationID.rawValue) == own;
}

} // namespace kestrova::editor
