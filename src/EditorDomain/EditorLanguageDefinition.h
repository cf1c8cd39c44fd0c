#pragma once

#include "EditorDomain/EditorLanguageIdentifier.h"

#include <QList>
#include <QSet>
#include <QString>

namespace kestrova {

// One row of the language table: the name shown to the user, the identifier language servers
// expect, the extensions (without the dot) and whole file names that select the language, and a
// rank (smaller first; the first definition keeps an extension or file name several claim).
// Serialised as {"language", "displayName", "lspLanguageID", "fileExtensions", "fileNames",
// "relevanceRank"}; decoding keeps the extensions and file names as written (no lower-casing).
struct EditorLanguageDefinition {
    EditorLanguageIdentifier language = EditorLanguageIdentifier::plaintext;
    QString displayName;
    QString lspLanguageID;
    QSet<QString> fileExtensions;
    QSet<QString> fileNames;
    qint64 relevanceRank = 0;

    EditorLanguageDefinition() = default;
    // Lower-cases every extension and file name; elements that become equal merge.
    EditorLanguageDefinition(EditorLanguageIdentifier language, QString displayName, QString lspLanguageID,
                             const QSet<QString>& fileExtensions, const QSet<QString>& fileNames,
                             qint64 relevanceRank);

    // The seventeen built-in definitions, in ascending rank; built once per process.
    static const QList<EditorLanguageDefinition>& defaults();

    JsonValue toJson() const;
    static EditorLanguageDefinition fromJson(const QJsonValue& value);

    bool operator==(const EditorLanguageDefinition& other) const;
};

// Independent of the sets' iteration order.
size_t qHash(const EditorLanguageDefinition& definition, size_t seed = 0);

} // namespace kestrova
