#pragma once

#include "EditorDomain/EditorLanguageIdentifier.h"

#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrova {

// Where a server process runs.
enum class LanguageServerCWDPolicy {
    // In the workspace root.
    workspaceRoot,
    // The executable is first looked for in "node_modules/.bin" of the root and its ancestors; when
    // found there, the server runs in the folder that holds that "node_modules".
    serverBinDirectory,
    // No handling of its own: the same as workspaceRoot.
    inherit,
};

inline size_t qHash(LanguageServerCWDPolicy policy, size_t seed = 0)
{
    return ::qHash(static_cast<int>(policy), seed);
}

// One language server: what it is called, how it is started and which editor languages it serves.
// `command` is an executable name, not a path. `environment` is carried and compared but not used to
// start the server. With `npmPackage`, a server that is not installed is run through the package
// runner. Every value of `initializationOptions` is sent as a JSON string.
// Equal and hashed over all eight fields (the languages as a set, the maps as maps).
struct LanguageServerDescriptor {
    QString id;
    QString command;
    QStringList arguments;
    QSet<EditorLanguageIdentifier> languages;
    LanguageServerCWDPolicy cwdPolicy = LanguageServerCWDPolicy::workspaceRoot;
    std::optional<QMap<QString, QString>> environment;
    std::optional<QString> npmPackage;
    std::optional<QMap<QString, QString>> initializationOptions;

    bool supports(EditorLanguageIdentifier language) const { return languages.contains(language); }

    bool operator==(const LanguageServerDescriptor&) const = default;
};

size_t qHash(const LanguageServerDescriptor& descriptor, size_t seed = 0);

// The servers the editor knows, in a significant order: a lookup answers with the first descriptor
// that serves the language. Stored as given (no sorting, duplicates kept). Equal when the lists are
// equal element by element.
class LanguageServerRegistry {
public:
    LanguageServerRegistry() = default;
    explicit LanguageServerRegistry(QList<LanguageServerDescriptor> descriptors)
        : m_descriptors(std::move(descriptors))
    {
    }

    const QList<LanguageServerDescriptor>& descriptors() const { return m_descriptors; }

    // The first descriptor serving the language; absent when none does.
    std::optional<LanguageServerDescriptor> descriptor(EditorLanguageIdentifier language) const;
    // Every descriptor serving the language, in list order.
    QList<LanguageServerDescriptor> allDescriptors(EditorLanguageIdentifier language) const;

    // The eight built-in servers, and a registry over exactly them. Built once, on first use, from any
    // thread; every reader gets a copy.
    static QList<LanguageServerDescriptor> defaultDescriptors();
    static LanguageServerRegistry defaultRegistry();

    bool operator==(const LanguageServerRegistry&) const = default;

private:
    QList<LanguageServerDescriptor> m_descriptors;
};

} // namespace kestrova
