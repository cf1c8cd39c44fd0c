#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

namespace kestrova {

// The document a request is about, with the language identifier the server is told for it.
struct LSPDocumentIdentifier {
    QUrl uri;
    QString languageID;

    bool operator==(const LSPDocumentIdentifier&) const = default;

    // What requests send as the document's "uri".
    QString uriString() const { return uri.toString(QUrl::FullyEncoded); }
};

inline size_t qHash(const LSPDocumentIdentifier& identifier, size_t seed = 0)
{
    return qHashMulti(seed, identifier.uri, identifier.languageID);
}

} // namespace kestrova

template <>
struct std::hash<kestrova::LSPDocumentIdentifier> {
    size_t operator()(const kestrova::LSPDocumentIdentifier& identifier) const noexcept
    {
        return kestrova::qHash(identifier);
    }
};
