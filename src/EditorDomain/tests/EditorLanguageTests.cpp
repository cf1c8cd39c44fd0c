/*
 * Checks how a file URL is mapped to an editor language, from the table of default definitions
 * through the registry built on it to the result of a lookup. A registry orders its definitions by
 * rank, then display name, then input order, and gives a contested extension or file name to the
 * first that lists it. Lookups lower-case the name taken from the URL, so definitions must hold
 * lower-case entries to be found; the constructor sees to that, decoding from JSON does not. The
 * remaining tests cover raw values, language server ids, JSON, hashing and the refusal of
 * duplicate languages.
 */
#include "EditorDomain/EditorLanguageRegistry.h"

#include "EditorPrinters.h"
#include "TestSupport/JsonFuzz.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::reparse;
using L = EditorLanguageIdentifier;

namespace {

// Takes a plain path, not URL text, so a percent sign in it would be a literal character. Cases
// about escapes build their QUrl directly.
QUrl fileUrl(const char* path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

// Uses the language's raw value as its server id, which is enough for registry tests. The sets
// pass through the constructor, so mixed-case entries end up lower-cased.
EditorLanguageDefinition definition(L language, const char* name, qint64 rank, QSet<QString> extensions,
                                    QSet<QString> fileNames = {})
{
    return {language, QString::fromUtf8(name), rawValue(language), extensions, fileNames, rank};
}

} // namespace

TEST(EditorLanguageTest, DetectionTriesTheFileNameBeforeTheExtension)
{
    struct Case {
        const char* path;
        L expected;
    };
    // Upper and lower case do not matter: "H++" is looked up as "h++". "SConstruct" matches as a
    // whole file name, while "SConstruct.sh" is not such a name and is decided by its extension.
    // Names with no known extension, an empty one as in "trailing.", or no name at all as in "/"
    // fall back to plain text.
    const Case cases[] = {
        {"/w/App.TSX", L::typescriptReact},
        {"/w/README.MDX", L::markdown},
        {"/w/include/x.h", L::c},
        {"/w/include/x.hpp", L::cpp},
        {"/w/include/x.H++", L::cpp},
        {"/w/tsconfig.jsonc", L::json},
        {"/w/SConstruct", L::python},
        {"/w/sconstruct", L::python},
        {"/w/SConstruct.sh", L::shell},
        {"/home/u/.zshrc", L::shell},
        {"/home/u/.bash_profile", L::shell},
        {"/home/u/.profile", L::shell},
        {"/w/Makefile", L::plaintext},
        {"/w/notes.txt", L::plaintext},
        {"/w/archive.tar.gz", L::plaintext},
        {"/w/trailing.", L::plaintext},
        {"/w/src/", L::plaintext},
        {"/", L::plaintext},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detectEditorLanguage(fileUrl(c.path)), c.expected) << c.path;
    }
    // A folder URL with a trailing slash still names its last component.
    EXPECT_EQ(detectEditorLanguage(QUrl(QStringLiteral("file:///w/pkg.py/"))), L::python);
    // Percent-escapes are decoded before the lookup.
    EXPECT_EQ(detectEditorLanguage(QUrl(QStringLiteral("file:///w/my%20file.KT"))), L::kotlin);
}

TEST(EditorLanguageTest, IdentifiersRawValuesAndServerIDs)
{
    const auto& all = allEditorLanguageIdentifiers();
    EXPECT_EQ(all.front(), L::markdown);
    EXPECT_EQ(all.back(), L::plaintext);
    QSet<QString> raws;
    for (const L language : all) {
        const QString raw = rawValue(language);
        raws.insert(raw);
        EXPECT_EQ(editorLanguageIdentifierFromRawValue(raw), language);
        EXPECT_EQ(editorLanguageIdentifierFromJson(reparse(toJson(language))), language);
        EXPECT_EQ(qHash(language, 5), qHash(raw, 5));
        ASSERT_TRUE(EditorLanguageRegistry::shared().definition(language).has_value()) << raw.toStdString();
    }
    // The set drops duplicates, so 17 entries also show that no two languages share a raw value.
    EXPECT_EQ(raws.size(), 17);

    EXPECT_EQ(editorLanguageIdentifierFromRawValue(QStringLiteral("typescriptReact")), L::typescriptReact);
    // Server ids and display names are not raw values: "typescriptreact" and "Plain Text" are
    // refused although both are in use for a language.
    for (const char* raw : {"typescriptreact", "TypeScript", "Plain Text", ""}) {
        EXPECT_EQ(editorLanguageIdentifierFromRawValue(QString::fromUtf8(raw)), std::nullopt) << raw;
        EXPECT_THROW(editorLanguageIdentifierFromJson(QJsonValue(QString::fromUtf8(raw))), JsonDecodingError) << raw;
    }

    // Lists only the languages whose server id differs from the raw value. The lookup below falls
    // back to the raw value for the rest, so cpp is expected to give "cpp".
    const QHash<L, QString> differing{{L::shell, QStringLiteral("shellscript")},
                                      {L::typescriptReact, QStringLiteral("typescriptreact")},
                                      {L::javascriptReact, QStringLiteral("javascriptreact")}};
    for (const L language : all) {
        EXPECT_EQ(lspLanguageID(language), differing.value(language, rawValue(language))) << rawValue(language).toStdString();
    }
}

TEST(EditorLanguageTest, DefaultTableAndSharedRegistry)
{
    const auto& defaults = EditorLanguageDefinition::defaults();
    ASSERT_EQ(defaults.size(), 17);
    EXPECT_EQ(defaults.front().language, L::typescript);
    EXPECT_EQ(defaults.back().language, L::plaintext);
    EXPECT_EQ(defaults.back().displayName, QStringLiteral("Plain Text"));
    for (qsizetype i = 1; i < defaults.size(); ++i) {
        // Strictly rising ranks mean the default table has no ties, so its order never depends on
        // display names.
        EXPECT_LT(defaults.at(i - 1).relevanceRank, defaults.at(i).relevanceRank);
    }
    // The table's mixed-case file names are stored lower-cased.
    const auto python = EditorLanguageRegistry::shared().definition(L::python);
    ASSERT_TRUE(python);
    EXPECT_EQ(python->fileNames, (QSet<QString>{QStringLiteral("sconstruct"), QStringLiteral("sconscript")}));

    const EditorLanguageRegistry& shared = EditorLanguageRegistry::shared();
    // Compares addresses: repeated calls hand out the same registry, not equal copies.
    EXPECT_EQ(&shared, &EditorLanguageRegistry::shared());
    // Sorting by rank changes nothing here because the table is already in that order.
    EXPECT_EQ(shared.definitions(), defaults);
    EXPECT_EQ(shared.definitionsByLanguage().size(), 17);
    const QSet<QString> extensions = shared.supportedFileExtensions();
    EXPECT_EQ(extensions.size(), 39);
    EXPECT_TRUE(extensions.contains(QStringLiteral("h++")));
    EXPECT_TRUE(extensions.contains(QStringLiteral("mdx")));
    // Whole file names are kept apart from extensions, in any spelling and with or without the
    // leading dot.
    for (const char* name : {"sconstruct", "SConstruct", ".bashrc", "bashrc"}) {
        EXPECT_FALSE(extensions.contains(QString::fromUtf8(name))) << name;
    }
    // Every extension in the index belongs to the first definition listing it.
    for (auto it = shared.languagesByExtension().cbegin(); it != shared.languagesByExtension().cend(); ++it) {
        for (const auto& candidate : shared.definitions()) {
            if (candidate.fileExtensions.contains(it.key())) {
                EXPECT_EQ(candidate.language, it.value()) << it.key().toStdString();
                // Stops at the first match, because a later definition may list the same extension
                // without owning it.
                break;
            }
        }
    }
}

TEST(EditorLanguageTest, RegistryGivesContestedNamesToTheFirstDefinitionInOrder)
{
    const QUrl header = fileUrl("/w/x.h");

    // A smaller rank wins even when it comes second.
    const EditorLanguageRegistry byRank({definition(L::c, "C", 60, {"h"}), definition(L::cpp, "C++", 50, {"h"})});
    EXPECT_EQ(byRank.language(header), L::cpp);
    EXPECT_EQ(byRank.definitions().front().language, L::cpp);

    // Equal ranks: the display name decides, in the file browser's order (case ignored, numbers by value).
    struct TieCase {
        const char* first;
        const char* second;
        L expected;
    };
    // The C++ entry is passed first each time, so input order alone would give the wrong winner.
    // "Lang 2" comes before "Lang 10" because 2 is less than 10; compared character by character,
    // "10" would come first.
    const TieCase ties[] = {
        {"C++", "C", L::c},
        {"Lang 10", "Lang 2", L::c},
        {"beta", "Alpha", L::c},
    };
    for (const auto& t : ties) {
        const EditorLanguageRegistry registry(
            {definition(L::cpp, t.first, 50, {"h"}, {"build"}), definition(L::c, t.second, 50, {"h"}, {"build"})});
        EXPECT_EQ(registry.language(header), t.expected) << t.first << " / " << t.second;
        // The same tie is settled for whole file names, and "BUILD" is lower-cased before it is
        // looked up.
        EXPECT_EQ(registry.language(fileUrl("/w/BUILD")), t.expected) << t.first << " / " << t.second;
    }

    // Identical keys keep the input order.
    const EditorLanguageRegistry stable(
        {definition(L::java, "Same", 5, {"x"}), definition(L::kotlin, "Same", 5, {"x"})});
    EXPECT_EQ(stable.language(fileUrl("/a.x")), L::java);
    EXPECT_EQ(stable.supportedFileExtensions(), QSet<QString>{QStringLiteral("x")});

    const EditorLanguageRegistry empty({});
    // Plain text is the answer even though this registry has no definition for it, so callers of
    // language need not handle a missing result.
    EXPECT_EQ(empty.language(fileUrl("/w/main.cpp")), L::plaintext);
    EXPECT_TRUE(empty.definitions().isEmpty());
    EXPECT_TRUE(empty.supportedFileExtensions().isEmpty());
    EXPECT_EQ(empty.definition(L::cpp), std::nullopt);
}

TEST(EditorLanguageTest, ConstructionLowerCasesButDecodingDoesNot)
{
    const auto made = definition(L::typescript, "TS", 1, {"TS", "ts", "\u00C9X"}, {"Dockerfile"});
    // "TS" and "ts" become one entry after lower-casing, and the change also covers letters
    // outside ASCII.
    EXPECT_EQ(made.fileExtensions, (QSet<QString>{QStringLiteral("ts"), QStringLiteral("\u00e9x")}));
    EXPECT_EQ(made.fileNames, QSet<QString>{QStringLiteral("dockerfile")});
    EXPECT_EQ(EditorLanguageRegistry({made}).language(fileUrl("/w/DockerFile")), L::typescript);

    const auto decoded = EditorLanguageDefinition::fromJson(json::parse(
        R"({"language": "typescript", "displayName": "TS", "lspLanguageID": "typescript",
            "fileExtensions": ["TS", "TS"], "fileNames": [], "relevanceRank": 1})"));
    // The repeated entry collapses because the field is a set, but its capitals stay.
    EXPECT_EQ(decoded.fileExtensions, QSet<QString>{QStringLiteral("TS")});
    const EditorLanguageRegistry registry({decoded});
    EXPECT_EQ(registry.language(fileUrl("/w/a.ts")), L::plaintext);
    // The URL's "TS" is lower-cased to "ts", which does not match the stored "TS". Not even the
    // exact spelling finds the definition.
    EXPECT_EQ(registry.language(fileUrl("/w/a.TS")), L::plaintext);
}

TEST(EditorLanguageTest, DefinitionSerialisationEqualityAndHashing)
{
    for (const auto& original : EditorLanguageDefinition::defaults()) {
        const auto decoded = EditorLanguageDefinition::fromJson(reparse(original.toJson()));
        EXPECT_EQ(decoded, original) << original.displayName.toStdString();
        EXPECT_EQ(qHash(decoded, 11), qHash(original, 11));
    }
    EXPECT_TRUE(EditorLanguageDefinition::defaults().front().toJson().toJsonText().startsWith(
        R"({"language":"typescript","displayName":"TypeScript","lspLanguageID":"typescript","fileExtensions":["ts"],"fileNames":[],"relevanceRank":10})"));

    // Sets hash alike whatever order their elements were added in.
    QSet<QString> forward;
    QSet<QString> backward;
    for (int i = 0; i < 40; ++i) {
        forward.insert(QString::number(i));
        // Runs from 39 down to 0, the reverse of the other set. A hash that depended on iteration
        // order could then differ for equal definitions.
        backward.insert(QString::number(39 - i));
    }
    const auto a = definition(L::c, "C", 1, forward);
    const auto b = definition(L::c, "C", 1, backward);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 3), qHash(b, 3));
    // Extensions and file names are separate fields.
    EXPECT_NE(definition(L::c, "C", 1, {"h"}, {}), definition(L::c, "C", 1, {}, {"h"}));
    // Both definitions contain just the one text "h", so a hash that pooled the two sets would
    // make them collide.
    EXPECT_NE(qHash(definition(L::c, "C", 1, {"h"}, {})), qHash(definition(L::c, "C", 1, {}, {"h"})));

    // In order: a language in the wrong case, a number among the extensions, no file names, and a
    // text where a list is expected. Empty display names and server ids are not the reason for
    // failing.
    const char* malformed[] = {
        R"({"language": "Typescript", "displayName": "", "lspLanguageID": "", "fileExtensions": [], "fileNames": [], "relevanceRank": 1})",
        R"({"language": "c", "displayName": "", "lspLanguageID": "", "fileExtensions": [1], "fileNames": [], "relevanceRank": 1})",
        R"({"language": "c", "displayName": "", "lspLanguageID": "", "fileExtensions": [], "relevanceRank": 1})",
        R"({"language": "c", "displayName": "", "lspLanguageID": "", "fileExtensions": "h", "fileNames": [], "relevanceRank": 1})",
    };
    for (const char* text : malformed) {
        EXPECT_THROW(EditorLanguageDefinition::fromJson(json::parse(text)), JsonDecodingError) << text;
    }

    // Offers both spellings of the same language: "typescriptReact" is a valid raw value,
    // "typescriptreact" is not.
    const QStringList vocabulary{"language", "displayName", "lspLanguageID", "fileExtensions", "fileNames",
                                 "relevanceRank", "c", "cpp", "typescriptReact", "typescriptreact"};
    std::vector<QJsonValue> forms;
    for (const auto& d : EditorLanguageDefinition::defaults()) {
        // Each default definition serves as a starting form, so both empty and filled file name
        // lists are mutated.
        forms.push_back(reparse(d.toJson()));
    }
    const int decoded = kestrova::testing::fuzzDecoding(
        forms, vocabulary,
        [](const QJsonValue& value) {
            const auto d = EditorLanguageDefinition::fromJson(value);
            EXPECT_EQ(EditorLanguageDefinition::fromJson(reparse(d.toJson())), d);
        },
        20261212, 40);
    EXPECT_GT(decoded, 0);
}

TEST(EditorLanguageDeathTest, ListingALanguageTwiceStopsTheProcess)
{
    // In this style googletest starts the test program anew for the dying statement, so threads
    // already running here cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Name, rank and extensions differ, so the language alone makes the two entries clash, and the
    // message names it by its raw value. The parentheses around the braced list keep its commas
    // from splitting the macro's arguments.
    EXPECT_DEATH(EditorLanguageRegistry({definition(L::c, "C", 1, {"c"}), definition(L::c, "Other C", 2, {"h"})}),
                 "Duplicate values for key: 'c'");
}
