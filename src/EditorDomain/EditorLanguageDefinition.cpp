/*
 * Supplies the built-in language table and gives its rows JSON conversion, equality and hashing.
 * Rows made through the value constructor have their extensions and file names lower-cased, while
 * decoded rows are filled field by field and bypass that step. Equality and hashing both reduce
 * the string sets to canonical text through the same helper, so the two stay in agreement.
 * Encoding sorts the sets, because a QSet has no dependable iteration order.
 */
#include "EditorDomain/EditorLanguageDefinition.h"

#include "EditorDomain/EditorText.h"

#include <algorithm>

namespace kestrova {

namespace {

// Elements that differ only in case collapse into one, so the result can be smaller than the
// input: {"H", "h"} gives {"h"}.
QSet<QString> lowerCased(const QSet<QString>& values)
{
    QSet<QString> result;
    for (const QString& value : values) {
        result.insert(value.toLower());
    }
    return result;
}

// The common ground of setsEqual() and setHash(). Both must go through it, or two sets that
// compare equal could hash differently.
QSet<QString> canonicalSet(const QSet<QString>& values)
{
    QSet<QString> result;
    for (const QString& value : values) {
        result.insert(editor::canonicalText(value));
    }
    return result;
}

// The plain comparison comes first because it settles identical sets without building two
// canonical copies. Sets of different sizes can still be equal, since elements sharing one
// canonical text count once.
bool setsEqual(const QSet<QString>& left, const QSet<QString>& right)
{
    return left == right || canonicalSet(left) == canonicalSet(right);
}

// Adds up the element hashes because a sum does not depend on order. Unsigned overflow merely
// wraps. Iterating the canonical set matters: two spellings with one canonical text would
// otherwise be added twice, and the hash would differ from that of an equal set holding just one
// of them.
size_t setHash(const QSet<QString>& values, size_t seed)
{
    size_t sum = 0;
    for (const QString& value : canonicalSet(values)) {
        sum += editor::textHash(value);
    }
    return editor::hashCombine(seed, sum);
}

JsonValue sortedArray(const QSet<QString>& values)
{
    QStringList sorted(values.cbegin(), values.cend());
    // Qt may vary the iteration order of a QSet from one run to the next, so without the sort the
    // same definition could be written differently each time. The order is by UTF-16 code unit,
    // not by locale.
    std::sort(sorted.begin(), sorted.end());
    JsonArray array;
    for (const QString& value : sorted) {
        array.append(value);
    }
    return array;
}

// Repeated elements in the array merge silently. The key is handed on with each element as well as
// being used to find the array.
QSet<QString> stringSet(const QJsonObject& object, const QString& key)
{
    QSet<QString> result;
    for (const QJsonValue& element : json::requiredArray(object, key)) {
        result.insert(json::toString(element, key));
    }
    return result;
}

} // namespace

// Lower-casing here is what lets mixed-case entries match, because
// EditorLanguageRegistry::language() looks up lower-cased names: "SConstruct" is stored as
// "sconstruct". The parameters shadow the members, so a body added here would see the parameters,
// some of them already moved from.
EditorLanguageDefinition::EditorLanguageDefinition(EditorLanguageIdentifier language, QString displayName,
                                                   QString lspLanguageID, const QSet<QString>& fileExtensions,
                                                   const QSet<QString>& fileNames, qint64 relevanceRank)
    : language(language)
    , displayName(std::move(displayName))
    , lspLanguageID(std::move(lspLanguageID))
    , fileExtensions(lowerCased(fileExtensions))
    , fileNames(lowerCased(fileNames))
    , relevanceRank(relevanceRank)
{
}

const QList<EditorLanguageDefinition>& EditorLanguageDefinition::defaults()
{
    using L = EditorLanguageIdentifier;
    // No extension or file name appears in two rows, so rank settles no conflict within this
    // table; "h" belongs to C alone. Each language may have only one row, or building the registry
    // stops the process. The third column is not always the raw value: typescriptReact has
    // "typescriptreact" and shell has "shellscript". Dot files such as ".bashrc" are listed as
    // whole names because their extension would be "bashrc", which no row lists. Plain text claims
    // nothing and is reached through the registry's fallback.
    static const QList<EditorLanguageDefinition> table{
        {L::typescript, QStringLiteral("TypeScript"), QStringLiteral("typescript"), {QStringLiteral("ts")}, {}, 10},
        {L::typescriptReact, QStringLiteral("TSX"), QStringLiteral("typescriptreact"), {QStringLiteral("tsx")}, {}, 15},
        {L::javascript, QStringLiteral("JavaScript"), QStringLiteral("javascript"),
         {QStringLiteral("js"), QStringLiteral("mjs"), QStringLiteral("cjs")}, {}, 20},
        {L::javascriptReact, QStringLiteral("JSX"), QStringLiteral("javascriptreact"), {QStringLiteral("jsx")}, {}, 25},
        {L::swift, QStringLiteral("Swift"), QStringLiteral("swift"), {QStringLiteral("swift")}, {}, 30},
        {L::python, QStringLiteral("Python"), QStringLiteral("python"),
         {QStringLiteral("py"), QStringLiteral("pyi"), QStringLiteral("pyw")},
         {QStringLiteral("SConstruct"), QStringLiteral("SConscript")}, 40},
        {L::kotlin, QStringLiteral("Kotlin"), QStringLiteral("kotlin"), {QStringLiteral("kt"), QStringLiteral("kts")}, {},
         45},
        {L::java, QStringLiteral("Java"), QStringLiteral("java"), {QStringLiteral("java")}, {}, 48},
        {L::cpp, QStringLiteral("C++"), QStringLiteral("cpp"),
         {QStringLiteral("cc"), QStringLiteral("cpp"), QStringLiteral("cxx"), QStringLiteral("c++"),
          QStringLiteral("hpp"), QStringLiteral("hh"), QStringLiteral("hxx"), QStringLiteral("h++")},
         {}, 50},
        {L::c, QStringLiteral("C"), QStringLiteral("c"), {QStringLiteral("c"), QStringLiteral("h")}, {}, 60},
        {L::csharp, QStringLiteral("C#"), QStringLiteral("csharp"), {QStringLiteral("cs"), QStringLiteral("csx")}, {},
         70},
        {L::json, QStringLiteral("JSON"), QStringLiteral("json"), {QStringLiteral("json"), QStringLiteral("jsonc")}, {},
         80},
        {L::html, QStringLiteral("HTML"), QStringLiteral("html"), {QStringLiteral("html"), QStringLiteral("htm")}, {},
         90},
        {L::css, QStringLiteral("CSS"), QStringLiteral("css"),
         {QStringLiteral("css"), QStringLiteral("scss"), QStringLiteral("sass"), QStringLiteral("less")}, {}, 100},
        {L::markdown, QStringLiteral("Markdown"), QStringLiteral("markdown"),
         {QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("mdx")}, {}, 110},
        {L::shell, QStringLiteral("Shell"), QStringLiteral("shellscript"),
         {QStringLiteral("bash"), QStringLiteral("sh"), QStringLiteral("zsh")},
         {QStringLiteral(".bashrc"), QStringLiteral(".zshrc"), QStringLiteral(".profile"),
          QStringLiteral(".bash_profile")},
         120},
        {L::plaintext, QStringLiteral("Plain Text"), QStringLiteral("plaintext"), {}, {}, 1000},
    };
    return table;
}

JsonValue EditorLanguageDefinition::toJson() const
{
    // The namespace qualifier on toJson is needed because this member function hides the free
    // function that encodes a language.
    return JsonObject{
        {QStringLiteral("language"), kestrova::toJson(language)},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("lspLanguageID"), lspLanguageID},
        {QStringLiteral("fileExtensions"), sortedArray(fileExtensions)},
        {QStringLiteral("fileNames"), sortedArray(fileNames)},
        {QStringLiteral("relevanceRank"), relevanceRank},
    };
}

EditorLanguageDefinition EditorLanguageDefinition::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"EditorLanguageDefinition");
    // Starts from the default constructor and assigns the fields directly, so nothing is
    // lower-cased. An extension decoded as "TS" stays "TS", and a registry built from it would not
    // find it, since lookups use "ts".
    EditorLanguageDefinition definition;
    definition.language = editorLanguageIdentifierFromJson(json::required(object, QStringLiteral("language")));
    definition.displayName = json::requiredString(object, QStringLiteral("displayName"));
    definition.lspLanguageID = json::requiredString(object, QStringLiteral("lspLanguageID"));
    definition.fileExtensions = stringSet(object, QStringLiteral("fileExtensions"));
    definition.fileNames = stringSet(object, QStringLiteral("fileNames"));
    definition.relevanceRank = json::requiredInt64(object, QStringLiteral("relevanceRank"));
    return definition;
}

// Texts and sets are compared through the editor helpers rather than by QString's operator==. A
// field added to the struct has to be added here, and any field hashed in qHash() must also be
// compared here.
bool EditorLanguageDefinition::operator==(const EditorLanguageDefinition& other) const
{
    return language == other.language && editor::textEqual(displayName, other.displayName)
        && editor::textEqual(lspLanguageID, other.lspLanguageID) && setsEqual(fileExtensions, other.fileExtensions)
        && setsEqual(fileNames, other.fileNames) && relevanceRank == other.relevanceRank;
}

// Each step feeds its result into the next as the seed, so every field contributes. The texts use
// textHash() to match the textEqual() used by operator==.
size_t qHash(const EditorLanguageDefinition& definition, size_t seed)
{
    seed = editor::hashCombine(seed, qHash(definition.language));
    seed = editor::hashCombine(seed, editor::textHash(definition.displayName));
    seed = editor::hashCombine(seed, editor::textHash(definition.lspLanguageID));
    seed = setHash(definition.fileExtensions, seed);
    seed = setHash(definition.fileNames, seed);
    // The leading :: is required: the qHash overloads in this namespace hide Qt's global ones, and
    // argument-dependent lookup finds nothing for a plain integer.
    return editor::hashCombine(seed, ::qHash(definition.relevanceRank));
}

} // namespace kestrova
