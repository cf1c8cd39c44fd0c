/*
 * Checks the value types of the workspace panel: their JSON forms, their equality and hashing, and
 * the small rules applied when they are built. Values are made through four helpers, written with
 * toJson, and compared as exact text, as a value read back through a fresh parse, or both. The
 * text check pins key order and omitted keys, while the read-back check proves that nothing is
 * lost on the way. Bad input is driven through tables of rows and through a fuzzing helper, with
 * JsonDecodingError as the expected failure. The tests share no mutable state, so they can run in
 * whatever order.
 */
#include "WorkspacePanelDomain/WorkspacePanelCommand.h"
#include "WorkspacePanelDomain/WorkspacePanelInlineEditState.h"
#include "WorkspacePanelDomain/WorkspacePanelItem.h"
#include "WorkspacePanelDomain/WorkspacePanelRootDescriptor.h"
#include "WorkspacePanelDomain/WorkspacePanelSearchQuery.h"
#include "WorkspacePanelDomain/WorkspacePanelSearchResult.h"
#include "WorkspacePanelDomain/WorkspacePanelSelectionState.h"
#include "WorkspacePanelDomain/WorkspacePanelTab.h"
#include "WorkspacePanelDomain/WorkspacePanelVisibleItem.h"

#include "TestSupport/JsonFuzz.h"
#include "TestSupport/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrova;

namespace {

WorkspacePanelItemID id(const char* text)
{
    return {QString::fromUtf8(text)};
}

// Leaves the children, decoration and load state to the constructor's defaults, which come out as
// an empty list, no decoration and "loaded". Several expected texts below rely on these defaults.
WorkspacePanelItem file(const char* itemID, const char* name)
{
    return WorkspacePanelItem(id(itemID), QString::fromUtf8(name), WorkspacePanelItemKind::file);
}

// The children are taken by value and moved on, so a nested call such as folder("r", "r",
// {file("r/a", "a")}) builds a tree in place. The load state is the default, loaded, even when the
// list is empty; tests that need another state set it afterwards.
WorkspacePanelItem folder(const char* itemID, const char* name, QList<WorkspacePanelItem> children = {})
{
    return WorkspacePanelItem(id(itemID), QString::fromUtf8(name), WorkspacePanelItemKind::folder, std::move(children));
}

// The text is wrapped in an array and taken out again, so that a bare JSON string can be given as
// well as an object: "git" is parsed as ["git"] and element 0 is returned.
QJsonValue parse(const char* text)
{
    return json::parse("[" + QByteArray(text) + "]").toArray().at(0);
}

} // namespace

TEST(WorkspacePanelValuesTest, InlineEditModeRoundTripsAsOneKeyObject)
{
    const auto rename = WorkspacePanelInlineEditMode::rename(id("root-1f/src"), QStringLiteral("main.c"));
    EXPECT_EQ(rename.toJson().toJsonText(), QByteArray(R"({"rename":{"item":"root-1f/src","originalName":"main.c"}})"));
    EXPECT_EQ(WorkspacePanelInlineEditMode::fromJson(kestrova::testing::reparse(rename.toJson())), rename);

    // The spaces around the draft name are deliberate: they must survive writing and reading,
    // since trimming happens only when trimmedDraftName is called.
    const WorkspacePanelInlineEditState state{id("root-1f/.__draft-folder"), QStringLiteral(" New "),
                                              WorkspacePanelInlineEditMode::createFolder(id("root-1f"))};
    // itemID comes before draftName, which is not alphabetical. A QJsonObject sorts its keys, so
    // only this comparison of the written text can catch a changed key order; the read-back below
    // cannot.
    EXPECT_EQ(state.toJson().toJsonText(),
              QByteArray(R"({"itemID":"root-1f/.__draft-folder","draftName":" New ",)"
                         R"("mode":{"createFolder":{"parent":"root-1f"}}})"));
    EXPECT_EQ(WorkspacePanelInlineEditState::fromJson(kestrova::testing::reparse(state.toJson())), state);

    // Unknown keys beside the case key are not counted.
    EXPECT_EQ(WorkspacePanelInlineEditMode::fromJson(parse(R"({"note":1,"createFile":{"parent":"p","x":2}})")),
              WorkspacePanelInlineEditMode::createFile(id("p")));
}

TEST(WorkspacePanelValuesTest, DecodingRejectsBadShapes)
{
    using Decode = std::function<void(const QJsonValue&)>;
    // Each decoder returns a different type, so the lambdas drop the result and leave one
    // signature that the table can hold. Only whether the call throws matters here.
    const Decode mode = [](const QJsonValue& v) { WorkspacePanelInlineEditMode::fromJson(v); };
    const Decode item = [](const QJsonValue& v) { WorkspacePanelItem::fromJson(v); };
    const Decode tab = [](const QJsonValue& v) { workspacePanelTab::fromJson(v); };
    const Decode selection = [](const QJsonValue& v) { WorkspacePanelSelectionState::fromJson(v); };
    const Decode root = [](const QJsonValue& v) { WorkspacePanelRootDescriptor::fromJson(v); };
    struct Case {
        Decode decode;
        const char* text;
        const char* message; // the exact message, where it matters
    };
    // Shared by the first three rows: no key, two known keys, and "CreateFile", which matches no
    // case because keys are case-sensitive and so counts as zero known keys.
    const char* keyCount = "Invalid number of keys found, expected one.";
    // Most rows break one thing in an otherwise plausible form: a required key left out, an
    // enumeration string with the wrong case or a trailing space, a child that is itself
    // incomplete, or a number where an ID string belongs. Each is an error, not something to be
    // replaced with a default. An empty url is refused too, though the key is there.
    const Case cases[] = {
        {mode, R"({})", keyCount},
        {mode, R"({"createFile":{"parent":"p"},"rename":{"item":"p/a","originalName":"a"}})", keyCount},
        {mode, R"({"CreateFile":{"parent":"p"}})", keyCount},
        {mode, R"({"createFile":{}})", nullptr},
        {mode, R"({"rename":{"item":"p/a"}})", nullptr},
        {mode, R"({"createFolder":"p"})", nullptr},
        {item, R"({"id":"r","name":"r","kind":"folder","children":[]})", nullptr},
        {item, R"({"id":"r","name":"r","kind":"Folder","children":[],"folderLoadState":"loaded"})", nullptr},
        {item, R"({"id":"r","name":"r","kind":"folder","children":[],"folderLoadState":"loaded "})", nullptr},
        {item, R"({"id":"r","name":"r","kind":"folder","children":[{"id":"r/a"}],"folderLoadState":"loaded"})", nullptr},
        {item,
         R"({"id":"r","name":"r","kind":"file","children":[],"gitDecoration":{"badge":"M","status":"X",)"
         R"("containsChanges":false},"folderLoadState":"loaded"})",
         nullptr},
        {tab, R"("git")", nullptr},
        {tab, R"("Files")", nullptr},
        {selection, R"({"editingID":"a"})", nullptr},
        {selection, R"({"selectedIDs":[1]})", nullptr},
        {root, R"({"id":"root-1","url":"","displayName":"x"})", nullptr},
        {root, R"({"id":"root-1","url":"file:///tmp/x"})", nullptr},
    };
    for (const Case& c : cases) {
        // Only JsonDecodingError is caught, so another kind of exception leaves the loop and fails
        // the test. ADD_FAILURE does not stop the test, so the rows after an accepted one are
        // still tried.
        try {
            c.decode(parse(c.text));
            ADD_FAILURE() << "decoded " << c.text;
        } catch (const JsonDecodingError& error) {
            // A null message means that the row asks only for the exception type; EXPECT_STREQ
            // against null would fail for it.
            if (c.message) {
                EXPECT_STREQ(error.what(), c.message) << c.text;
            }
        }
    }
    EXPECT_THROW(mode(parse(R"({"createFile":{}})")), JsonDecodingError);
    // The counterpart to the rejected tab rows: the exact raw string does decode, so "git" and
    // "Files" fail for their spelling and not for being bare strings.
    EXPECT_EQ(workspacePanelTab::fromJson(parse(R"("sourceControl")")), WorkspacePanelTab::sourceControl);
}

TEST(WorkspacePanelValuesTest, ItemFormWritesTheDecorationOnlyWhenPresent)
{
    WorkspacePanelItem plain = folder("root-1", "proj", {file("root-1/a.c", "a.c")});
    // The folder has a child and is still marked notLoaded. The state is written as set and is not
    // worked out from the children.
    plain.folderLoadState = WorkspacePanelFolderLoadState::notLoaded;
    // With no decoration the gitDecoration key is absent, not null, and heldCount is absent too
    // when it was never set.
    EXPECT_EQ(plain.toJson().toJsonText(),
              QByteArray(R"({"id":"root-1","name":"proj","kind":"folder","children":[{"id":"root-1/a.c","name":"a.c",)"
                         R"("kind":"file","children":[],"folderLoadState":"loaded"}],"folderLoadState":"notLoaded"})"));
    const WorkspacePanelItem readBack = WorkspacePanelItem::fromJson(kestrova::testing::reparse(plain.toJson()));
    EXPECT_EQ(readBack, plain);
    EXPECT_FALSE(readBack.gitDecoration.has_value());

    const WorkspacePanelItem decorated(id("root-1/b"), QStringLiteral("b"), WorkspacePanelItemKind::file, {},
                                       WorkspacePanelGitDecoration{QStringLiteral("?"), GitChangeStatus::untracked, true},
                                       WorkspacePanelFolderLoadState::loaded);
    // The decoration sits between children and folderLoadState. An untracked status is written as
    // "?", the same text as this badge, but the two are separate fields.
    EXPECT_EQ(decorated.toJson().toJsonText(),
              QByteArray(R"({"id":"root-1/b","name":"b","kind":"file","children":[],)"
                         R"("gitDecoration":{"badge":"?","status":"?","containsChanges":true},"folderLoadState":"loaded"})"));
    EXPECT_EQ(WorkspacePanelItem::fromJson(kestrova::testing::reparse(decorated.toJson())), decorated);

    // A folder cut at its listing limit keeps what it holds, and compares by it.
    WorkspacePanelItem cut = folder("root-1", "proj", {file("root-1/a.c", "a.c")});
    // The count is independent of the list: 310 is kept although the folder has one child here, so
    // neither writing nor reading may recompute it from children.
    cut.heldCount = 310;
    EXPECT_TRUE(cut.toJson().toJsonText().endsWith(R"("folderLoadState":"loaded","heldCount":310})"));
    EXPECT_EQ(WorkspacePanelItem::fromJson(kestrova::testing::reparse(cut.toJson())), cut);
    // The two folders differ in nothing but heldCount, so this fails if equality leaves that field
    // out.
    EXPECT_NE(cut, folder("root-1", "proj", {file("root-1/a.c", "a.c")}));

    // Unknown keys are ignored.
    EXPECT_EQ(WorkspacePanelItem::fromJson(parse(
                  R"({"id":"r/x","name":"x","kind":"file","children":[],"folderLoadState":"loaded","size":3})")),
              file("r/x", "x"));
}

TEST(WorkspacePanelValuesTest, OtherFormsRoundTrip)
{
    const WorkspacePanelSelectionState selection{{id("b"), id("a")}, id("a")};
    const WorkspacePanelSelectionState readBack = WorkspacePanelSelectionState::fromJson(kestrova::testing::reparse(selection.toJson()));
    EXPECT_EQ(readBack, selection);
    // editingID is optional when reading, while selectedIDs is not: the rejection table above has
    // a row with editingID alone.
    EXPECT_EQ(WorkspacePanelSelectionState::fromJson(parse(R"({"selectedIDs":["a","b"]})")).editingID, std::nullopt);
    // One selected ID keeps the expected text free of any question about the order in which a set
    // is written. An unset editingID leaves no key behind.
    EXPECT_EQ((WorkspacePanelSelectionState{{id("a")}, std::nullopt}).toJson().toJsonText(), QByteArray(R"({"selectedIDs":["a"]})"));

    const WorkspacePanelSearchQuery query{QStringLiteral("needle"), true};
    EXPECT_EQ(query.toJson().toJsonText(), QByteArray(R"({"text":"needle","isCaseSensitive":true})"));
    EXPECT_EQ(WorkspacePanelSearchQuery::fromJson(kestrova::testing::reparse(query.toJson())), query);

    // The ID and path hold spaces, colons and slashes on purpose; they must be written as they
    // stand, with no URL-style encoding.
    const WorkspacePanelSearchResult result{QStringLiteral("root-1::src/a b.c:12"), QStringLiteral("proj/src/a b.c"), 12,
                                            QStringLiteral("int x;")};
    EXPECT_EQ(result.toJson().toJsonText(),
              QByteArray(R"({"id":"root-1::src/a b.c:12","path":"proj/src/a b.c","line":12,"preview":"int x;"})"));
    EXPECT_EQ(WorkspacePanelSearchResult::fromJson(kestrova::testing::reparse(result.toJson())), result);

    // Walks the type's own list of cases, so a tab added to kAllCases is covered without a change
    // here. Both hashes need the same seed, 7, to be comparable.
    for (const WorkspacePanelTab tab : workspacePanelTab::kAllCases) {
        EXPECT_EQ(workspacePanelTab::fromJson(kestrova::testing::reparse(workspacePanelTab::toJson(tab))), tab);
        // The enumerations hash as their raw strings.
        EXPECT_EQ(qHash(tab, 7), qHash(workspacePanelTab::rawValue(tab), 7));
    }
    // Pins the order of the list as well as the spelling: sourceControl must stay third, at index
    // 2.
    EXPECT_EQ(workspacePanelTab::rawValue(workspacePanelTab::kAllCases[2]), QStringLiteral("sourceControl"));
}

TEST(WorkspacePanelValuesTest, RootDescriptorStandardisesItsURL)
{
    // A displayName of nullopt asks the descriptor to derive the name from the path; a given one
    // must be kept as it is.
    struct Case {
        QUrl given;
        std::optional<QString> displayName;
        QString expectedURL;
        QString expectedName;
    };
    // In "/Users/me/proj/../proj2" the ".." cancels "proj", leaving /Users/me/proj2 and the name
    // "proj2". In "/srv//a b/./c/" the doubled slash, the "." and the trailing slash go, and the
    // space is encoded as %20. The root "/" keeps its slash and is also its own name. In the last
    // row the URL keeps %E9, while the name, which must be text, shows U+FFFD in place of that
    // byte.
    const Case cases[] = {
        {QUrl::fromLocalFile(QStringLiteral("/Users/me/proj/../proj2")), std::nullopt, QStringLiteral("file:///Users/me/proj2"),
         QStringLiteral("proj2")},
        {QUrl::fromLocalFile(QStringLiteral("/Users/me/proj/../proj2")), QStringLiteral("Project"),
         QStringLiteral("file:///Users/me/proj2"), QStringLiteral("Project")},
        {QUrl::fromLocalFile(QStringLiteral("/srv//a b/./c/")), std::nullopt, QStringLiteral("file:///srv/a%20b/c"),
         QStringLiteral("c")},
        // Named after the folder the path resolves to, never "..".
        {QUrl::fromLocalFile(QStringLiteral("/srv/a/b/..")), std::nullopt, QStringLiteral("file:///srv/a"),
         QStringLiteral("a")},
        {QUrl::fromLocalFile(QStringLiteral("/")), std::nullopt, QStringLiteral("file:///"), QStringLiteral("/")},
        // A name that is not UTF-8 keeps its bytes.
        {QUrl::fromEncoded("file:///srv/caf%E9/x/.."), std::nullopt, QStringLiteral("file:///srv/caf%E9"),
         QString::fromUtf8("caf\xef\xbf\xbd")},
    };
    for (const Case& c : cases) {
        const WorkspacePanelRootDescriptor root(id("root-1"), c.given, c.displayName);
        // FullyEncoded is needed for the comparison: the default form would show the space of "a
        // b" decoded instead of as %20.
        EXPECT_EQ(root.url().toString(QUrl::FullyEncoded), c.expectedURL) << c.given.toString().toStdString();
        EXPECT_EQ(root.displayName(), c.expectedName) << c.given.toString().toStdString();
        // Reading passes an already standardised URL back in, so standardising must change nothing
        // the second time, or equality and the hash would break.
        const WorkspacePanelRootDescriptor readBack = WorkspacePanelRootDescriptor::fromJson(kestrova::testing::reparse(root.toJson()));
        EXPECT_EQ(readBack, root);
        EXPECT_EQ(qHash(readBack, 3), qHash(root, 3));
    }
}

TEST(WorkspacePanelValuesTest, ConstructionRules)
{
    // The ID must be a fixed function of the path, the same in each run, so a hash with a
    // per-process seed would fail here. An empty path is accepted and gets an ID as well.
    EXPECT_EQ(WorkspacePanelItemID::forRootFolder(u"/"), id("root-af63a24c860189fe"));
    EXPECT_EQ(WorkspacePanelItemID::forRootFolder(u""), id("root-cbf29ce484222325"));

    const WorkspacePanelItem item = folder("r", "r");
    // A negative depth is raised to 0, so -3 gives 0, while 2 passes through unchanged.
    EXPECT_EQ(WorkspacePanelVisibleItem(item, -3, false).depth, 0);
    EXPECT_EQ(WorkspacePanelVisibleItem(item, 2, false).depth, 2);
    // The state was not given to the constructor here, so this checks the default; the next check
    // shows that an explicit notLoaded wins over it.
    EXPECT_EQ(item.folderLoadState, WorkspacePanelFolderLoadState::loaded);
    EXPECT_EQ(WorkspacePanelItem(id("r"), QStringLiteral("r"), WorkspacePanelItemKind::folder, {}, std::nullopt,
                                 WorkspacePanelFolderLoadState::notLoaded)
                  .folderLoadState,
              WorkspacePanelFolderLoadState::notLoaded);

    const auto draft = [](const char* text) {
        return WorkspacePanelInlineEditState{id("p/.__draft-file"), QString::fromUtf8(text),
                                             WorkspacePanelInlineEditMode::createFile(id("p"))};
    };
    // Both the leading spaces and the trailing space and newline are removed. A name made of
    // spaces alone becomes empty; Qt compares null and empty strings as equal, so either would
    // pass.
    EXPECT_EQ(draft("  notes.txt \n").trimmedDraftName(), QStringLiteral("notes.txt"));
    EXPECT_EQ(draft("   ").trimmedDraftName(), QString());
}

TEST(WorkspacePanelValuesTest, EqualityLooksAtWholeSubtreesAndIgnoresSetOrder)
{
    // Only the name two levels down varies, and all IDs stay the same. A comparison by ID, or one
    // that stops at direct children, would call tree("x") and tree("y") equal.
    const auto tree = [](const char* grandchildName) {
        return folder("r", "r", {folder("r/a", "a", {file("r/a/x", grandchildName)})});
    };
    EXPECT_EQ(tree("x"), tree("x"));
    EXPECT_NE(tree("x"), tree("y"));
    // The first child list is a prefix of the second, so the lengths must be compared as well as
    // the elements.
    EXPECT_NE(folder("r", "r", {file("r/a", "a")}), folder("r", "r", {file("r/a", "a"), file("r/b", "b")}));

    const WorkspacePanelItemIDSet ab{id("a"), id("b")};
    const WorkspacePanelItemIDSet ba{id("b"), id("a")};
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ((WorkspacePanelSelectionState{ab, std::nullopt}), (WorkspacePanelSelectionState{ba, std::nullopt}));
    EXPECT_NE((WorkspacePanelSelectionState{ab, std::nullopt}), (WorkspacePanelSelectionState{ab, id("a")}));
}

TEST(WorkspacePanelCommandTest, EqualOnlyForTheSameCaseAndPayload)
{
    using C = WorkspacePanelCommand;
    const WorkspacePanelItemIDSet ab{id("a"), id("b")};
    const WorkspacePanelItemIDSet ba{id("b"), id("a")};
    const WorkspacePanelItemIDSet a{id("a")};
    const GitRepositoryID repo1{QStringLiteral("1f")};
    const GitRepositoryID repo2{QStringLiteral("2e")};
    struct Case {
        C lhs;
        C rhs;
        bool equal;
    };
    // Many unequal rows pair two cases with the same payload, such as openItem and revealItem on
    // "a", so comparing the payload alone would fail. Others keep the case and change one part:
    // the target, the letter case of a name, the search flag or the repository. The last row
    // separates a staged scope made without an argument from one given a null string.
    const Case cases[] = {
        {C::deleteItems(ab), C::deleteItems(ba), true},
        {C::deleteItems(ab), C::deleteItems(a), false},
        {C::moveItems(ab, id("x")), C::moveItems(ba, id("x")), true},
        {C::moveItems(a, id("x")), C::moveItems(a, id("y")), false},
        {C::deleteItems(a), C::moveItems(a, id("a")), false},
        {C::openItem(id("a")), C::revealItem(id("a")), false},
        {C::openItem(id("a")), C::selectItem(id("a")), false},
        {C::copyPath(id("a")), C::openItemInTerminal(id("a")), false},
        {C::loadChildren(id("a")), C::loadChildren(id("a")), true},
        {C::createFile(id("p"), QStringLiteral("n")), C::createFolder(id("p"), QStringLiteral("n")), false},
        {C::renameItem(id("p"), QStringLiteral("n")), C::renameItem(id("p"), QStringLiteral("N")), false},
        {C::search({QStringLiteral("x"), false}), C::search({QStringLiteral("x"), true}), false},
        {C::search({QStringLiteral("x"), true}), C::search({QStringLiteral("x"), true}), true},
        {C::openPath(QStringLiteral("a")), C::openSearchResult(QStringLiteral("a")), false},
        {C::git(GitCommand::refresh()), C::gitRepository(repo1, GitCommand::refresh()), false},
        {C::git(GitCommand::stage({"a b"})), C::git(GitCommand::stage({"a b"})), true},
        {C::git(GitCommand::stage({"a b"})), C::git(GitCommand::unstage({"a b"})), false},
        {C::gitRepository(repo1, GitCommand::fetch()), C::gitRepository(repo1, GitCommand::fetch()), true},
        {C::gitRepository(repo1, GitCommand::fetch()), C::gitRepository(repo2, GitCommand::fetch()), false},
        {C::gitRepository(repo1, GitCommand::fetch()), C::gitRepository(repo1, GitCommand::pull()), false},
        {C::gitRepository(repo1, GitCommand::loadDiff(GitDiffScope::staged())),
         C::gitRepository(repo1, GitCommand::loadDiff(GitDiffScope::staged(QString()))), false},
    };
    for (const Case& c : cases) {
        // The operator's result is compared with the expected flag so that equal and unequal rows
        // share one check, and the operands are then swapped to prove symmetry. The row index in
        // the message comes from pointer arithmetic, which works only because c is a reference
        // into the array.
        EXPECT_EQ(c.lhs == c.rhs, c.equal) << "case " << (&c - cases);
        EXPECT_EQ(c.rhs == c.lhs, c.equal) << "case " << (&c - cases);
    }
}

TEST(WorkspacePanelValuesTest, MalformedFormsFailOnlyWithDecodingErrors)
{
    // Nests a decorated file inside a folder, so that the fuzzed form contains child items and a
    // decoration. It is also the one place here where the loading state is written and read.
    const WorkspacePanelItem sample(
        id("root-1"), QStringLiteral("proj"), WorkspacePanelItemKind::folder,
        {file("root-1/a", "a"),
         WorkspacePanelItem(id("root-1/b"), QStringLiteral("b"), WorkspacePanelItemKind::file, {},
                            WorkspacePanelGitDecoration{QStringLiteral("M"), GitChangeStatus::modified, false})},
        std::nullopt, WorkspacePanelFolderLoadState::loading);
    const WorkspacePanelInlineEditState edit{id("root-1/a"), QStringLiteral("a"),
                                             WorkspacePanelInlineEditMode::rename(id("root-1/a"), QStringLiteral("a"))};
    // Key names and enumeration strings from both forms, handed to the two fuzzing runs below.
    const QStringList vocabulary{"id", "name", "kind", "children", "gitDecoration", "folderLoadState", "file",
                                 "folder", "loaded", "notLoaded", "badge", "status", "containsChanges", "itemID",
                                 "draftName", "mode", "createFile", "createFolder", "rename", "parent", "item",
                                 "originalName"};
    // If fromJson throws, the lambda is left before the check. Whatever it accepts must come back
    // equal after being written and read again, so a malformed form may not be half accepted.
    const int items = kestrova::testing::fuzzDecoding({kestrova::testing::reparse(sample.toJson())}, vocabulary, [](const QJsonValue& input) {
        const WorkspacePanelItem item = WorkspacePanelItem::fromJson(input);
        EXPECT_EQ(WorkspacePanelItem::fromJson(kestrova::testing::reparse(item.toJson())), item);
    });
    const int edits = kestrova::testing::fuzzDecoding({kestrova::testing::reparse(edit.toJson())}, vocabulary, [](const QJsonValue& input) {
        const WorkspacePanelInlineEditState state = WorkspacePanelInlineEditState::fromJson(input);
        EXPECT_EQ(WorkspacePanelInlineEditState::fromJson(kestrova::testing::reparse(state.toJson())), state);
    });
    EXPECT_GT(items, 0);
    EXPECT_GT(edits, 0);
}
