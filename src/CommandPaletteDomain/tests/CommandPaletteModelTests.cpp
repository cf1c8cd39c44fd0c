/*
 * Checks the palette's value types, from modes and queries up to whole entries and the view state.
 * Small helpers build a minimal and a fully filled entry and turn a failed action decode into its
 * message. The serialisation tests write a value, pass it through reparse and compare the decoded
 * result, then feed malformed forms and expect JsonDecodingError. Some also compare the exact JSON
 * text, which makes key order and left-out keys part of the contract.
 */
#include "CommandPaletteDomain/CommandPaletteAction.h"
#include "CommandPaletteDomain/CommandPaletteItem.h"
#include "CommandPaletteDomain/CommandPaletteMode.h"
#include "CommandPaletteDomain/CommandPaletteQuery.h"
#include "CommandPaletteDomain/CommandPaletteState.h"

#include "CommandPalettePrinters.h"
#include "TestSupport/JsonFuzz.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::reparse;

namespace {

CommandPaletteItem fileItem(const QString& title)
{
    return CommandPaletteItem(CommandPaletteItemID(QStringLiteral("file:") + title), title, std::nullopt, std::nullopt,
                              QStringLiteral("doc"), CommandPaletteItemKind::file,
                              CommandPaletteAction::openFile(QStringLiteral("/w/") + title));
}

// Sets the optional texts, a payload and two keywords, so a field lost in JSON shows up as an
// unequal entry. The detail holds a character outside ASCII.
CommandPaletteItem fullItem()
{
    return CommandPaletteItem(
        CommandPaletteItemID(QStringLiteral("command:view.toggle")), QStringLiteral("Toggle Sidebar"),
        QStringLiteral("View"), QStringLiteral("\u2318B"), QStringLiteral("sidebar.left"), CommandPaletteItemKind::command,
        CommandPaletteAction::runCommand(CommandPaletteCommandInvocation(
            CommandPaletteCommandID(QStringLiteral("view.toggle")), QStringLiteral("Toggle Sidebar"), QStringLiteral("left"))),
        {QStringLiteral("panel"), QStringLiteral("hide")});
}

// Gives the message of a failed decode, or a marker text when decoding succeeds. Exceptions of
// other types are not caught and fail the calling test.
QString decodeError(const QJsonValue& value)
{
    try {
        CommandPaletteAction::fromJson(value);
    } catch (const JsonDecodingError& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<decoded>");
}

} // namespace

TEST(CommandPaletteModeTest, RawValuesTextsAndParsing)
{
    struct Row {
        CommandPaletteMode mode;
        const char* raw;
        const char* title;
        const char* placeholder;
        const char* hint;
        CommandPaletteItemKind kind;
    };
    const Row rows[] = {
        {CommandPaletteMode::files, "files", "Files", "Search files...", "Cmd P", CommandPaletteItemKind::file},
        {CommandPaletteMode::symbols, "symbols", "Symbols", "Search symbols...", "Cmd T", CommandPaletteItemKind::symbol},
        {CommandPaletteMode::commands, "commands", "Commands", "Search commands...", "Cmd Shift P",
         CommandPaletteItemKind::command},
    };
    // Gathered in row order, so the comparison after the loop checks the order of
    // allCommandPaletteModes as well as its contents.
    QList<CommandPaletteMode> listed;
    for (const Row& row : rows) {
        listed.append(row.mode);
        EXPECT_EQ(rawValue(row.mode), QLatin1String(row.raw));
        EXPECT_EQ(id(row.mode), QLatin1String(row.raw));
        EXPECT_EQ(title(row.mode), QLatin1String(row.title));
        EXPECT_EQ(placeholder(row.mode), QLatin1String(row.placeholder));
        EXPECT_EQ(shortcutHint(row.mode), QLatin1String(row.hint));
        EXPECT_EQ(paletteItemKind(row.mode), row.kind);
        EXPECT_EQ(commandPaletteModeFromRawValue(QLatin1String(row.raw)), row.mode);
        EXPECT_EQ(commandPaletteModeFromJson(reparse(toJson(row.mode))), row.mode);
        EXPECT_EQ(commandPaletteItemKindFromRawValue(rawValue(row.kind)), row.kind);
        EXPECT_EQ(commandPaletteItemKindFromJson(reparse(toJson(row.kind))), row.kind);
        // A mode must hash like its raw string under the same seed; a seed other than 0 helps
        // expose a hash that ignores it.
        EXPECT_EQ(qHash(row.mode, 7), qHash(QString::fromLatin1(row.raw), 7));
    }
    EXPECT_EQ(allCommandPaletteModes(), listed);
    EXPECT_EQ(rawValue(CommandPaletteItemKind::symbol), QStringLiteral("symbol"));

    // Near misses: wrong case, the name of a kind instead of a mode, a blank before or after, and
    // no text. The optional and the throwing reader must both refuse them.
    for (const char* wrong : {"Files", "file", " files", "", "commands "}) {
        EXPECT_FALSE(commandPaletteModeFromRawValue(QLatin1String(wrong))) << wrong;
        EXPECT_THROW(commandPaletteModeFromJson(QJsonValue(QLatin1String(wrong))), JsonDecodingError) << wrong;
    }
    EXPECT_FALSE(commandPaletteItemKindFromRawValue(QStringLiteral("File")));
    EXPECT_THROW(commandPaletteItemKindFromJson(QJsonValue(3)), JsonDecodingError);
}

TEST(CommandPaletteQueryTest, TrimsOnlyOuterWhiteSpaceAndRoundTrips)
{
    // The rows cover line breaks, the line separator, no-break and ideographic spaces and the
    // next-line control character. Blanks inside the text stay, so "A  b" keeps both, and letter
    // case is untouched.
    const struct {
        QString text;
        QString trimmed;
    } rows[] = {
        {QStringLiteral("  Read \n"), QStringLiteral("Read")},
        {QStringLiteral("\t\r\nA  b\u2028"), QStringLiteral("A  b")},
        {QStringLiteral("\u00a0\u3000x\u0085"), QStringLiteral("x")},
        {QStringLiteral(" \n "), QString()},
        {QStringLiteral("MiXeD"), QStringLiteral("MiXeD")},
    };
    for (const auto& row : rows) {
        const CommandPaletteQuery query(row.text, CommandPaletteMode::symbols);
        EXPECT_EQ(query.trimmedText(), row.trimmed) << row.text.toStdString();
        // trimmedText must not alter the stored text, and the JSON must carry the outer blanks
        // too.
        EXPECT_EQ(query.text, row.text);
        EXPECT_EQ(CommandPaletteQuery::fromJson(reparse(query.toJson())), query);
    }
    EXPECT_EQ(CommandPaletteQuery(QStringLiteral("a"), CommandPaletteMode::files).toJson().toJsonText(),
              QByteArray(R"({"text":"a","mode":"files"})"));
    EXPECT_NE(CommandPaletteQuery(QStringLiteral("a"), CommandPaletteMode::files),
              CommandPaletteQuery(QStringLiteral("a"), CommandPaletteMode::commands));
    // First the mode is missing, then the text has the wrong type; neither falls back to a
    // default.
    EXPECT_THROW(CommandPaletteQuery::fromJson(json::parse(R"({"text":"a"})")), JsonDecodingError);
    EXPECT_THROW(CommandPaletteQuery::fromJson(json::parse(R"({"text":1,"mode":"files"})")), JsonDecodingError);
}

TEST(CommandPaletteInvocationTest, AbsentAndEmptyPayloadsDiffer)
{
    const CommandPaletteCommandID id(QStringLiteral("editor.save"));
    const CommandPaletteCommandInvocation none(id, QStringLiteral("Save"));
    // A null QString still fills the optional, so this payload is present and empty, unlike the
    // one left out above.
    const CommandPaletteCommandInvocation empty(id, QStringLiteral("Save"), QString());

    EXPECT_EQ(none.toJson().toJsonText(), QByteArray(R"({"id":"editor.save","title":"Save"})"));
    EXPECT_EQ(empty.toJson().toJsonText(), QByteArray(R"({"id":"editor.save","title":"Save","payload":""})"));
    EXPECT_NE(none, empty);
    EXPECT_NE(qHash(none), qHash(empty));
    EXPECT_EQ(CommandPaletteCommandInvocation::fromJson(reparse(none.toJson())), none);
    // The payload goes in as a null QString and may come back as an empty one; Qt compares the two
    // as equal.
    EXPECT_EQ(CommandPaletteCommandInvocation::fromJson(reparse(empty.toJson())), empty);
    EXPECT_EQ(CommandPaletteCommandInvocation::fromJson(json::parse(R"({"id":"editor.save","title":"Save","payload":null})")),
              none);
    EXPECT_EQ(qHash(none), qHash(CommandPaletteCommandInvocation(id, QStringLiteral("Save"))));
    EXPECT_THROW(CommandPaletteCommandInvocation::fromJson(json::parse(R"({"id":"editor.save"})")), JsonDecodingError);
    // The identifier must be a bare string, so an object wrapping the text is refused.
    EXPECT_THROW(CommandPaletteCommandInvocation::fromJson(json::parse(R"({"id":{"rawValue":"x"},"title":"t"})")),
                 JsonDecodingError);

    // Identifiers are bare strings, equal and hashed by their text.
    EXPECT_EQ(id.toJson().toJsonText(), QByteArray(R"("editor.save")"));
    EXPECT_EQ(qHash(CommandPaletteItemID(QStringLiteral("file:a"))), qHash(QStringLiteral("file:a")));
    EXPECT_EQ(CommandPaletteItemID::fromJson(QJsonValue(QStringLiteral("file:a"))), CommandPaletteItemID(QStringLiteral("file:a")));
}

TEST(CommandPaletteActionTest, CasesRoundTripAndCompare)
{
    // One action for each case. The path with a blank and a quote makes the round trip depend on
    // JSON escaping.
    const std::vector<CommandPaletteAction> actions = {
        CommandPaletteAction::openFile(QStringLiteral("/w/a b\"c.txt")),
        CommandPaletteAction::openLocation(QStringLiteral("/w/main.cpp"), 12, 4),
        CommandPaletteAction::runCommand(
            CommandPaletteCommandInvocation(CommandPaletteCommandID(QStringLiteral("x.y")), QStringLiteral("X"))),
    };
    for (size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(CommandPaletteAction::fromJson(reparse(actions[i].toJson())), actions[i]);
        for (size_t j = 0; j < actions.size(); ++j) {
            // Over the whole loop the three pairs on the diagonal are equal and the other six are
            // not.
            EXPECT_EQ(actions[i] == actions[j], i == j);
        }
    }
    EXPECT_EQ(actions[1].toJson().toJsonText(),
              QByteArray(R"({"openLocation":{"path":"/w/main.cpp","line":12,"column":4}})"));
    EXPECT_EQ(actions[2].toJson().toJsonText(), QByteArray(R"({"runCommand":{"_0":{"id":"x.y","title":"X"}}})"));
    EXPECT_NE(actions[1], CommandPaletteAction::openLocation(QStringLiteral("/w/main.cpp"), 12, 5));
    EXPECT_NE(actions[0], CommandPaletteAction::openFile(QStringLiteral("/w/other")));
}

TEST(CommandPaletteActionTest, DecodingNeedsExactlyOneCaseKey)
{
    // The unknown key beside openFile does not count as a second case.
    const CommandPaletteAction withExtraKey =
        CommandPaletteAction::fromJson(json::parse(R"({"openFile":{"path":"/a"},"comment":"ignored"})"));
    EXPECT_EQ(withExtraKey, CommandPaletteAction::openFile(QStringLiteral("/a")));

    // Counting known names, the next three forms hold none, none and two, and they share this
    // message.
    const QString invalidCount = QString::fromUtf8(json::kInvalidCaseKeyCount);
    EXPECT_EQ(decodeError(json::parse("{}")), invalidCount);
    EXPECT_EQ(decodeError(json::parse(R"({"other":{"path":"/a"}})")), invalidCount);
    EXPECT_EQ(decodeError(json::parse(R"({"openFile":{"path":"/a"},"runCommand":{"_0":{"id":"a","title":"b"}}})")),
              invalidCount);
    // In turn: no path, a payload that is not an object, no column, a line given as text, no
    // invocation, an invocation without id, and two values that are not objects.
    for (const char* malformed : {R"({"openFile":{}})", R"({"openFile":"/a"})", R"({"openLocation":{"path":"/a","line":1}})",
                                  R"({"openLocation":{"path":"/a","line":"1","column":2}})", R"({"runCommand":{}})",
                                  R"({"runCommand":{"_0":{"title":"b"}}})", "[]", R"("openFile")"}) {
        // The surrounding array gives the parser a container at the top level even for a bare
        // string; at(0) takes the form out again. Starting from a QByteArray makes + join texts,
        // since two char pointers cannot be added.
        const QJsonValue value = json::parse(QByteArray("[") + malformed + "]").toArray().at(0);
        EXPECT_NE(decodeError(value), QStringLiteral("<decoded>")) << malformed;
    }
}

TEST(CommandPaletteItemTest, SerialisedFormRoundTripsAndLeavesOutAbsentTexts)
{
    const CommandPaletteItem bare = fileItem(QStringLiteral("README.md"));
    // Comparing the text pins the key order, the missing subtitle and detail keys, and the
    // keywords array that is written though empty.
    EXPECT_EQ(bare.toJson().toJsonText(),
              QByteArray(R"({"id":"file:README.md","title":"README.md","systemImage":"doc","kind":"file",)"
                         R"("action":{"openFile":{"path":"/w/README.md"}},"keywords":[]})"));
    EXPECT_EQ(CommandPaletteItem::fromJson(reparse(bare.toJson())), bare);

    const CommandPaletteItem full = fullItem();
    EXPECT_EQ(CommandPaletteItem::fromJson(reparse(full.toJson())), full);
    const QJsonObject fullObject = reparse(full.toJson()).toObject();
    EXPECT_EQ(fullObject.value(QStringLiteral("subtitle")).toString(), QStringLiteral("View"));

    // Every field takes part in equality.
    std::vector<CommandPaletteItem> variants(8, full);
    // Each copy differs from full in one field, so a field ignored by the comparison would leave
    // an equal pair. The title changes in case alone, the detail becomes empty but present, and
    // the keywords swap places.
    variants[0].id = CommandPaletteItemID(QStringLiteral("other"));
    variants[1].title = QStringLiteral("toggle sidebar");
    variants[2].subtitle = std::nullopt;
    variants[3].detail = QString();
    variants[4].systemImage = QStringLiteral("x");
    variants[5].kind = CommandPaletteItemKind::symbol;
    variants[6].action = CommandPaletteAction::openFile(QStringLiteral("/a"));
    variants[7].keywords = {QStringLiteral("hide"), QStringLiteral("panel")};
    for (const CommandPaletteItem& variant : variants) {
        EXPECT_NE(variant, full);
    }

    // Subtitle and detail are not listed, because an entry without them is valid.
    for (const char* key : {"id", "title", "systemImage", "kind", "action", "keywords"}) {
        QJsonObject object = fullObject;
        object.remove(QLatin1String(key));
        EXPECT_THROW(CommandPaletteItem::fromJson(object), JsonDecodingError) << key;
    }
    QJsonObject badKeyword = fullObject;
    badKeyword.insert(QStringLiteral("keywords"), QJsonArray{QStringLiteral("a"), 2});
    EXPECT_THROW(CommandPaletteItem::fromJson(badKeyword), JsonDecodingError);
}

TEST(CommandPaletteItemTest, MalformedFormsFailOnlyWithDecodingErrors)
{
    const QStringList vocabulary = {"id", "title", "subtitle", "detail", "systemImage", "kind", "action", "keywords",
                                    "file", "symbol", "command", "openFile", "openLocation", "runCommand", "path",
                                    "line", "column", "payload"};
    const std::vector<QJsonValue> forms = {reparse(fullItem().toJson()), reparse(fileItem(QStringLiteral("a")).toJson())};
    // A form may either fail with a decoding error or decode; what decodes must then survive
    // writing and reading unchanged.
    const int decoded = kestrova::testing::fuzzDecoding(forms, vocabulary, [](const QJsonValue& value) {
        const CommandPaletteItem item = CommandPaletteItem::fromJson(value);
        EXPECT_EQ(CommandPaletteItem::fromJson(reparse(item.toJson())), item);
    });
    // Without at least one decoded form the round trip inside the callback would have proved
    // nothing.
    EXPECT_GT(decoded, 0);
}

TEST(CommandPaletteStateTest, SelectionIsClampedBelowAndReadSafely)
{
    const QList<CommandPaletteItem> two = {fileItem(QStringLiteral("a")), fileItem(QStringLiteral("b"))};
    const CommandPaletteQuery query(QString(), CommandPaletteMode::files);

    // The constructor raises -3 to 0 but leaves 5 alone although the list has two entries;
    // selectedItem then answers none for it.
    EXPECT_EQ(CommandPaletteState(true, query, two, -3).selectedIndex, 0);
    EXPECT_EQ(CommandPaletteState(true, query, two, 5).selectedIndex, 5);
    EXPECT_FALSE(CommandPaletteState(true, query, two, 5).selectedItem());
    // Index 2 is the first past the end of two entries, the edge where < and <= would differ.
    EXPECT_FALSE(CommandPaletteState(true, query, two, 2).selectedItem());
    EXPECT_EQ(CommandPaletteState(true, query, two, 1).selectedItem(), two[1]);
    EXPECT_FALSE(CommandPaletteState(true, query, {}, 0).selectedItem());
    // The clamp runs in the constructor, not on assignment, so selectedItem needs its own lower
    // bound check.
    CommandPaletteState assigned(true, query, two, 0);
    assigned.selectedIndex = -1; // a field written directly still selects nothing
    EXPECT_FALSE(assigned.selectedItem());

    const CommandPaletteState initial;
    EXPECT_FALSE(initial.isPresented);
    EXPECT_EQ(initial.query, query);
    EXPECT_TRUE(initial.items.isEmpty());
    EXPECT_EQ(initial.selectedIndex, 0);
    EXPECT_FALSE(initial.status);
    // The status alone differs here: absent in the default state, present but empty in the other.
    EXPECT_NE(initial, CommandPaletteState(false, query, {}, 0, QString()));
}
