/*
 * Supplies the built-in table of language servers, the lookups by editor language and the
 * descriptor hash. Lookups scan the list from the front, so its order decides which server wins
 * when several serve a language. The default list is built once and the default registry is made
 * from it.
 */
#include "LSPDomain/LanguageServerRegistry.h"

namespace kestrova {

namespace {

// Mixes in 0 for an absent map and 1 for a present one, so that absent and empty are hashed
// differently, as they also compare unequal. QMap iterates in key order, so equal maps give equal
// hashes however they were filled.
size_t hashMap(const std::optional<QMap<QString, QString>>& map, size_t seed)
{
    if (!map) {
        return qHashMulti(seed, 0);
    }
    seed = qHashMulti(seed, 1);
    for (auto it = map->begin(); it != map->end(); ++it) {
        seed = qHashMulti(seed, it.key(), it.value());
    }
    return seed;
}

// No language appears in two rows, so with these defaults a lookup finds at most one server. A new
// row that repeats a language takes effect for the single lookup only if it stands before the
// existing one.
QList<LanguageServerDescriptor> makeDefaultDescriptors()
{
    using L = EditorLanguageIdentifier;
    const QStringList stdio{QStringLiteral("--stdio")};
    // Fills the descriptor by position, so the arguments must follow the order of its fields. The
    // two std::nullopt values leave the environment and the initialization options absent.
    const auto row = [](QString id, QString command, QStringList arguments, QSet<L> languages,
                        LanguageServerCWDPolicy policy, std::optional<QString> npmPackage) {
        return LanguageServerDescriptor{std::move(id), std::move(command), std::move(arguments), std::move(languages),
                                        policy, std::nullopt, std::move(npmPackage), std::nullopt};
    };
    // One package provides three of the servers below: JSON, CSS and HTML.
    const QString extracted = QStringLiteral("vscode-langservers-extracted");
    return {
        row(QStringLiteral("typescript"), QStringLiteral("typescript-language-server"), stdio,
            {L::typescript, L::typescriptReact, L::javascript, L::javascriptReact},
            LanguageServerCWDPolicy::serverBinDirectory, QStringLiteral("typescript-language-server")),
        row(QStringLiteral("json"), QStringLiteral("vscode-json-language-server"), stdio, {L::json},
            LanguageServerCWDPolicy::workspaceRoot, extracted),
        row(QStringLiteral("swift"), QStringLiteral("sourcekit-lsp"), {}, {L::swift},
            LanguageServerCWDPolicy::workspaceRoot, std::nullopt),
        row(QStringLiteral("python"), QStringLiteral("pyright-langserver"), stdio, {L::python},
            LanguageServerCWDPolicy::workspaceRoot, QStringLiteral("pyright")),
        row(QStringLiteral("clangd"), QStringLiteral("clangd"), {}, {L::c, L::cpp}, LanguageServerCWDPolicy::workspaceRoot,
            std::nullopt),
        row(QStringLiteral("csharp"), QStringLiteral("csharp-ls"), stdio, {L::csharp},
            LanguageServerCWDPolicy::workspaceRoot, std::nullopt),
        row(QStringLiteral("css"), QStringLiteral("vscode-css-language-server"), stdio, {L::css},
            LanguageServerCWDPolicy::workspaceRoot, extracted),
        row(QStringLiteral("html"), QStringLiteral("vscode-html-language-server"), stdio, {L::html},
            LanguageServerCWDPolicy::workspaceRoot, extracted),
    };
}

} // namespace

size_t qHash(const LanguageServerDescriptor& descriptor, size_t seed)
{
    seed = qHashMulti(seed, descriptor.id, descriptor.command, descriptor.arguments);
    // Equal sets may iterate in different orders, so the languages are combined by a hash that
    // ignores order; a sequential one could give equal descriptors different hashes.
    seed = qHashRangeCommutative(descriptor.languages.begin(), descriptor.languages.end(), seed);
    seed = qHashMulti(seed, descriptor.cwdPolicy);
    seed = hashMap(descriptor.environment, seed);
    // The leading 1 or 0 separates a present package name, even an empty one, from an absent one.
    seed = descriptor.npmPackage ? qHashMulti(seed, 1, *descriptor.npmPackage) : qHashMulti(seed, 0);
    return hashMap(descriptor.initializationOptions, seed);
}

// Stops at the first match and returns a copy, which stays valid after the registry is gone.
std::optional<LanguageServerDescriptor> LanguageServerRegistry::descriptor(EditorLanguageIdentifier language) const
{
    for (const LanguageServerDescriptor& candidate : m_descriptors) {
        if (candidate.supports(language)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Unlike the single lookup it goes through the whole list, keeping duplicates; the result is empty
// when nothing serves the language.
QList<LanguageServerDescriptor> LanguageServerRegistry::allDescriptors(EditorLanguageIdentifier language) const
{
    QList<LanguageServerDescriptor> result;
    for (const LanguageServerDescriptor& candidate : m_descriptors) {
        if (candidate.supports(language)) {
            result.append(candidate);
        }
    }
    return result;
}

QList<LanguageServerDescriptor> LanguageServerRegistry::defaultDescriptors()
{
    // A function-local static is initialized once even when several threads make the first call
    // together.
    static const QList<LanguageServerDescriptor> descriptors = makeDefaultDescriptors();
    return descriptors;
}

LanguageServerRegistry LanguageServerRegistry::defaultRegistry()
{
    // Building the registry calls defaultDescriptors(), so the list is ready first whichever
    // function is called first.
    static const LanguageServerRegistry registry(defaultDescriptors());
    return registry;
}

} // namespace kestrova
