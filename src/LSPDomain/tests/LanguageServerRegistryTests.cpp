/*
 * Checks how a LanguageServerRegistry picks a server for a language, and what the built-in list of
 * servers contains. A registry holds an ordered list of descriptors: descriptor() gives the first
 * that supports the language, allDescriptors() gives every match in list order. The tests compare
 * the default registry with a table, then build small registries of their own to show the effect
 * of order and of an empty list. The rest covers equality and hashing of descriptors, and reading
 * the default list from several threads at once.
 */
#include "TestSupport/QtPrinters.h"

#include "LSPDomain/LanguageServerRegistry.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace kestrova;
using L = EditorLanguageIdentifier;

namespace {

// Descriptors from here differ only by id, so tests can tell apart two servers that claim the same
// language.
LanguageServerDescriptor pythonServer(QString id)
{
    return LanguageServerDescriptor{std::move(id), QStringLiteral("server"), {}, {L::python},
                                    LanguageServerCWDPolicy::workspaceRoot, std::nullopt, std::nullopt, std::nullopt};
}

// Reduces a lookup to the id, keeping "no server" as nullopt, so that both outcomes can be
// compared with one table column.
std::optional<QString> idOf(const LanguageServerRegistry& registry, L language)
{
    const auto descriptor = registry.descriptor(language);
    return descriptor ? std::optional<QString>(descriptor->id) : std::nullopt;
}

} // namespace

TEST(LanguageServerRegistryTest, DefaultRegistryAnswersEachLanguageWithItsServer)
{
    const LanguageServerRegistry registry = LanguageServerRegistry::defaultRegistry();
    // Several languages may share a server, as c and cpp share clangd. A nullopt row states that
    // the default registry has no server for that language.
    const std::vector<std::pair<L, std::optional<QString>>> table{
        {L::javascript, QStringLiteral("typescript")}, {L::javascriptReact, QStringLiteral("typescript")},
        {L::typescript, QStringLiteral("typescript")}, {L::typescriptReact, QStringLiteral("typescript")},
        {L::json, QStringLiteral("json")},             {L::swift, QStringLiteral("swift")},
        {L::python, QStringLiteral("python")},         {L::c, QStringLiteral("clangd")},
        {L::cpp, QStringLiteral("clangd")},            {L::csharp, QStringLiteral("csharp")},
        {L::css, QStringLiteral("css")},               {L::html, QStringLiteral("html")},
        {L::markdown, std::nullopt},                   {L::kotlin, std::nullopt},
        {L::java, std::nullopt},                       {L::shell, std::nullopt},
        {L::plaintext, std::nullopt},
    };
    for (const auto& [language, expected] : table) {
        EXPECT_EQ(idOf(registry, language), expected) << rawValue(language).toStdString();
        // One match at most: for the languages in the table, no two default descriptors overlap,
        // so the answer does not hinge on list order.
        EXPECT_EQ(registry.allDescriptors(language).size(), expected ? 1 : 0) << rawValue(language).toStdString();
    }
}

TEST(LanguageServerRegistryTest, DefaultDescriptorsStartServersAsListed)
{
    const QList<LanguageServerDescriptor> descriptors = LanguageServerRegistry::defaultDescriptors();
    // Must stop the test on a wrong size, because descriptors are read by fixed index up to 7
    // below.
    ASSERT_EQ(descriptors.size(), 8);
    QStringList ids;
    for (const LanguageServerDescriptor& descriptor : descriptors) {
        ids.append(descriptor.id);
        EXPECT_FALSE(descriptor.environment.has_value());
        EXPECT_FALSE(descriptor.initializationOptions.has_value());
        // The typescript server is the one exception: it starts in its own binary directory, the
        // others in the workspace root.
        EXPECT_EQ(descriptor.cwdPolicy, descriptor.id == QStringLiteral("typescript")
                                            ? LanguageServerCWDPolicy::serverBinDirectory
                                            : LanguageServerCWDPolicy::workspaceRoot);
    }
    // The order is checked too, and it tells which server each index below means: 1 is json, 2
    // swift, 3 python, 4 clangd, 7 html.
    EXPECT_EQ(ids, (QStringList{"typescript", "json", "swift", "python", "clangd", "csharp", "css", "html"}));

    const LanguageServerDescriptor& json = descriptors[1];
    EXPECT_EQ(json.command, QStringLiteral("vscode-json-language-server"));
    EXPECT_EQ(json.arguments, QStringList{QStringLiteral("--stdio")});
    EXPECT_EQ(json.npmPackage, QStringLiteral("vscode-langservers-extracted"));
    // The html and json servers come from the same npm package.
    EXPECT_EQ(descriptors[7].npmPackage, json.npmPackage);
    EXPECT_TRUE(descriptors[2].arguments.isEmpty());
    // No npm package is named for swift, which is expressed as an absent value.
    EXPECT_FALSE(descriptors[2].npmPackage.has_value());
    EXPECT_EQ(descriptors[4].command, QStringLiteral("clangd"));
    EXPECT_TRUE(descriptors[4].arguments.isEmpty());
    // The package and the command it provides have different names, so one cannot be derived from
    // the other.
    EXPECT_EQ(descriptors[3].npmPackage, QStringLiteral("pyright"));
    EXPECT_EQ(descriptors[3].command, QStringLiteral("pyright-langserver"));

    // Separate calls must give equal registries, whether or not they share storage.
    EXPECT_EQ(LanguageServerRegistry::defaultRegistry(), LanguageServerRegistry::defaultRegistry());
    EXPECT_EQ(LanguageServerRegistry::defaultRegistry().descriptors(), descriptors);
}

TEST(LanguageServerRegistryTest, FirstMatchWinsAndOrderMatters)
{
    const LanguageServerDescriptor first = pythonServer(QStringLiteral("first"));
    const LanguageServerDescriptor second = pythonServer(QStringLiteral("second"));
    const LanguageServerRegistry registry({first, second});
    // Both descriptors support python, and the one listed first is returned.
    EXPECT_EQ(registry.descriptor(L::python), first);
    EXPECT_EQ(registry.allDescriptors(L::python), (QList<LanguageServerDescriptor>{first, second}));
    EXPECT_FALSE(registry.descriptor(L::c).has_value());
    EXPECT_TRUE(registry.allDescriptors(L::c).isEmpty());

    // The same descriptors in another order make a different registry, since order decides which
    // server answers.
    EXPECT_NE(registry, LanguageServerRegistry({second, first}));
    EXPECT_EQ(registry, LanguageServerRegistry({first, second}));

    // The list type is spelled out so that the braces plainly mean an empty list of descriptors.
    const LanguageServerRegistry empty{QList<LanguageServerDescriptor>{}};
    for (const L language : allEditorLanguageIdentifiers()) {
        EXPECT_FALSE(empty.descriptor(language).has_value());
    }
}

TEST(LanguageServerRegistryTest, DescriptorsCompareAndHashOverEveryField)
{
    const LanguageServerDescriptor base = pythonServer(QStringLiteral("python"));
    EXPECT_TRUE(base.supports(L::python));
    EXPECT_FALSE(base.supports(L::java));

    // Eight copies of one base, each then changed in a single field, so a failure's index names
    // the field that was left out of the comparison or the hash.
    std::vector<LanguageServerDescriptor> variants(8, base);
    variants[0].id = QStringLiteral("other");
    variants[1].command = QStringLiteral("other");
    variants[2].arguments = {QStringLiteral("--stdio")};
    variants[3].languages.insert(L::java);
    variants[4].cwdPolicy = LanguageServerCWDPolicy::inherit;
    // An environment that is present but empty must differ from the base, where it is absent.
    variants[5].environment = QMap<QString, QString>{};
    variants[6].npmPackage = QStringLiteral("");
    variants[7].initializationOptions = QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("b")}};
    for (size_t i = 0; i < variants.size(); ++i) {
        EXPECT_NE(variants[i], base) << i;
        // Hashing rules allow unequal values to collide, so this asks for more: a field missing
        // from qHash would leave its variant with the base's hash.
        EXPECT_NE(qHash(variants[i]), qHash(base)) << i;
    }

    // Sets compare as sets, whatever order their elements went in.
    LanguageServerDescriptor a = base;
    LanguageServerDescriptor b = base;
    a.languages = {L::c, L::cpp, L::python};
    b.languages = {L::python, L::cpp, L::c};
    EXPECT_EQ(a, b);
    // Equal values must hash equally or lookups in hashed containers would miss them, so the
    // languages have to be combined independently of iteration order.
    EXPECT_EQ(qHash(a), qHash(b));
}

TEST(LanguageServerRegistryTest, ConcurrentFirstReadersSeeOneFullList)
{
    // Atomic because all the threads increment it. They capture it by reference, so they must
    // finish before it goes out of scope.
    std::atomic<int> complete{0};
    std::vector<QThread*> threads;
    for (int i = 0; i < 8; ++i) {
        threads.push_back(QThread::create([&complete] {
            // A thread counts only if it saw all 8 descriptors, so a partly filled list would
            // leave the total short.
            if (LanguageServerRegistry::defaultRegistry().descriptors().size() == 8) {
                ++complete;
            }
        }));
        threads.back()->start();
    }
    for (QThread* thread : threads) {
        // The wait has to come before the delete, because destroying a QThread that is still
        // running aborts the program.
        thread->wait();
        delete thread;
    }
    EXPECT_EQ(complete.load(), 8);
}
