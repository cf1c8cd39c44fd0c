/*
 * Builds the filters and limits of an indexing run, either from arguments or from JSON, and writes
 * them back out. The two ways in differ: the constructor normalises its input, while fromJson
 * assigns the fields one by one. Both sets travel as JSON arrays through the two helpers at the
 * top. The default sets are built once and handed out by reference.
 */
#include "WorkspaceIndexingDomain/WorkspaceIndexingConfiguration.h"

#include "EditorDomain/EditorLanguageRegistry.h"

#include <algorithm>

namespace kestrova {

namespace {

// Duplicates in the array collapse and its order is lost: ["a", "b", "a"] gives a set of two.
QSet<QString> stringSet(const QJsonObject& object, const QString& key)
{
    QSet<QString> result;
    for (const QJsonValue& element : json::requiredArray(object, key)) {
        result.insert(json::toString(element, key));
    }
    return result;
}

JsonArray stringArray(const QSet<QString>& values)
{
    // Sorted so that the same configuration always writes the same text.
    QStringList sorted(values.cbegin(), values.cend());
    // The default comparison is case-sensitive, so ".git" comes before "DerivedData", and that
    // before "build".
    sorted.sort();
    JsonArray array;
    for (const QString& value : sorted) {
        array.append(value);
    }
    return array;
}

} // namespace

WorkspaceIndexingConfiguration::WorkspaceIndexingConfiguration(QSet<QString> excludedDirectoryNames,
                                                               const QSet<QString>& includedFileExtensions,
                                                               qint64 maximumFileSizeBytes, qint64 maximumIndexedFiles,
                                                               qint64 maximumConcurrentSymbolScans)
    : excludedDirectoryNames(std::move(excludedDirectoryNames)),
      maximumFileSizeBytes(std::max<qint64>(0, maximumFileSizeBytes)),
      maximumIndexedFiles(std::max<qint64>(0, maximumIndexedFiles)),
      maximumConcurrentSymbolScans(std::max<qint64>(1, maximumConcurrentSymbolScans))
{
    for (const QString& extension : includedFileExtensions) {
        // The parameter hides the member of the same name, so this-> is required to reach the set
        // being filled. Extensions that differ only in case merge: "H" and "h" leave one entry.
        this->includedFileExtensions.insert(extension.toLower());
    }
}

const QSet<QString>& WorkspaceIndexingConfiguration::defaultExcludedDirectoryNames()
{
    // Built on the first call, with initialisation that C++ makes thread-safe, and kept until the
    // program ends, so callers may hold on to the reference.
    static const QSet<QString> names{
        QStringLiteral(".build"),       QStringLiteral(".cache"), QStringLiteral(".git"),
        QStringLiteral(".next"),        QStringLiteral(".swiftpm"), QStringLiteral(".turbo"),
        QStringLiteral("DerivedData"),  QStringLiteral("build"),  QStringLiteral("coverage"),
        QStringLiteral("dist"),         QStringLiteral("node_modules"), QStringLiteral("out"),
        QStringLiteral("target"),       QStringLiteral("vendor"),
    };
    return names;
}

const QSet<QString>& WorkspaceIndexingConfiguration::defaultIncludedFileExtensions()
{
    // The registry is asked once; what it returns then is what every later call sees.
    static const QSet<QString> extensions = EditorLanguageRegistry::shared().supportedFileExtensions();
    return extensions;
}

JsonValue WorkspaceIndexingConfiguration::toJson() const
{
    // These keys have to match the ones fromJson asks for, or a written configuration cannot be
    // read back.
    return JsonObject{{QStringLiteral("excludedDirectoryNames"), stringArray(excludedDirectoryNames)},
                      {QStringLiteral("includedFileExtensions"), stringArray(includedFileExtensions)},
                      {QStringLiteral("maximumFileSizeBytes"), maximumFileSizeBytes},
                      {QStringLiteral("maximumIndexedFiles"), maximumIndexedFiles},
                      {QStringLiteral("maximumConcurrentSymbolScans"), maximumConcurrentSymbolScans}};
}

WorkspaceIndexingConfiguration WorkspaceIndexingConfiguration::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspaceIndexingConfiguration");
    // Starting from a default object and assigning fields bypasses the constructor's normalising.
    // A stored scan limit of 0 stays 0 here, where the constructor would make it 1, so code that
    // relies on those ranges has to pass the values through the constructor.
    WorkspaceIndexingConfiguration configuration;
    configuration.excludedDirectoryNames = stringSet(object, QStringLiteral("excludedDirectoryNames"));
    configuration.includedFileExtensions = stringSet(object, QStringLiteral("includedFileExtensions"));
    configuration.maximumFileSizeBytes = json::requiredInt64(object, QStringLiteral("maximumFileSizeBytes"));
    configuration.maximumIndexedFiles = json::requiredInt64(object, QStringLiteral("maximumIndexedFiles"));
    configuration.maximumConcurrentSymbolScans = json::requiredInt64(object, QStringLiteral("maximumConcurrentSymbolScans"));
    return configuration;
}

} // namespace kestrova
