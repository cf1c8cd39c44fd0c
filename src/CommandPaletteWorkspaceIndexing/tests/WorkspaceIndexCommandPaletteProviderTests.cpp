/*
 * Checks the palette entries and notices made from small hand-built workspace indexes. The helpers
 * build files, symbols, workspaces and collections from a root path, so an expected id, path or
 * order can be read off the test's own strings. Mapping tests call the static makeItems directly,
 * while tests of requests go through a provider and use runTask to get the finished list from its
 * task. The remaining cases cover how often the snapshot function is read, what a missing index
 * answers, and the wording of the file limit notice.
 */
#include "CommandPaletteWorkspaceIndexing/WorkspaceIndexCommandPaletteProvider.h"
#include "CommandPaletteDomain/tests/CommandPalettePrinters.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kestrova;
using kestrova::testing::runTask;

namespace {

using Language = EditorLanguageIdentifier;
using Kind = WorkspaceSymbolKind;

// The absolute path is always root, slash, relative path, so "/r" with "x/y.js" gives "/r/x/y.js".
// The open actions expected below rely on this.
WorkspaceIndexedFile file(const QString& root, const QString& relativePath, Language language)
{
    return WorkspaceIndexedFile(root + u'/' + relativePath, relativePath, language, 10);
}

// No id is passed in, so the ids expected below are the ones the symbol makes for itself from
// path, line, column and name. The column is fixed at 1, which is the "1" in
// "symbol:lib/p.py:42:1:parse".
WorkspaceIndexedSymbol symbol(const QString& root, const QString& name, Kind kind, const QString& relativePath,
                              qint64 line, Language language = Language::python)
{
    return WorkspaceIndexedSymbol(std::nullopt, name, kind, language,
                                  WorkspaceSymbolLocation(root + u'/' + relativePath, relativePath, line, 1));
}

// The root serves as the workspace id too, so two workspaces with the same root count as one. The
// display name is the last piece of the root: "/w/web" is shown as "web" in the notices.
WorkspaceIndexSnapshot workspace(const QString& root, QList<WorkspaceIndexedFile> files,
                                 QList<WorkspaceIndexedSymbol> symbols = {})
{
    return WorkspaceIndexSnapshot(WorkspaceDescriptor(WorkspaceID(root), root.section(u'/', -1), root), std::move(files),
                                  std::move(symbols), 0);
}

// The hash is keyed by workspace id, so a later snapshot with the same root replaces an earlier
// one. It also forgets the order of the list, which means any order seen in the results comes from
// the collection and not from the test's input.
WorkspaceIndexCollectionSnapshot collection(QList<WorkspaceIndexSnapshot> snapshots)
{
    QHash<WorkspaceID, WorkspaceIndexSnapshot> byID;
    for (WorkspaceIndexSnapshot& snapshot : snapshots) {
        const WorkspaceID id = snapshot.workspace.id;
        byID.insert(id, std::move(snapshot));
    }
    return WorkspaceIndexCollectionSnapshot(std::move(byID));
}

// Reduces entries to their ids, so that order and duplicates can be compared as one string list.
QStringList ids(const QList<CommandPaletteItem>& items)
{
    QStringList out;
    for (const CommandPaletteItem& item : items) {
        out.append(item.id.rawValue);
    }
    return out;
}

TEST(WorkspaceIndexCommandPaletteProvider, fileEntriesCarryPathLanguageIconAndOpenAction)
{
    // The space in the root shows that the path reaches the open action as it is, without
    // escaping.
    const QString root = QStringLiteral("/home/u/web app");
    const QList<CommandPaletteItem> items = WorkspaceIndexCommandPaletteProvider::makeItems(
        collection({workspace(root, {file(root, QStringLiteral("src/ui/App.tsx"), Language::typescriptReact)})}),
        CommandPaletteMode::files);
    ASSERT_EQ(items.size(), 1);
    // Compares the whole entry, so a change to any field that the item's equality covers fails
    // here. The cases that follow look only at title and image.
    EXPECT_EQ(items[0],
              CommandPaletteItem(CommandPaletteItemID(QStringLiteral("file:src/ui/App.tsx")), QStringLiteral("App.tsx"),
                                 QStringLiteral("src/ui/App.tsx"), QStringLiteral("typescriptReact"),
                                 QStringLiteral("curlybraces"), CommandPaletteItemKind::file,
                                 CommandPaletteAction::openFile(QStringLiteral("/home/u/web app/src/ui/App.tsx")),
                                 {QStringLiteral("src/ui/App.tsx"), QStringLiteral("typescriptReact")}));

    struct Case {
        const char* relativePath;
        Language language;
        const char* title;
        const char* image;
    };
    // The first four rows test how a title is cut: a trailing slash is dropped, an empty path and
    // a path of slashes only stay whole, and a doubled slash leaves no empty piece. The others run
    // through the language images, with json, cpp, shell and plaintext falling back to the plain
    // document.
    const Case cases[] = {
        {"notes/", Language::markdown, "notes", "doc.richtext"},
        {"", Language::plaintext, "", "doc.text"},
        {"//", Language::plaintext, "//", "doc.text"},
        {"a//b.json/", Language::json, "b.json", "doc.text"},
        {"Package.swift", Language::swift, "Package.swift", "swift"},
        {"x/y.js", Language::javascript, "y.js", "curlybraces"},
        {"x/y.jsx", Language::javascriptReact, "y.jsx", "curlybraces"},
        {"x/y.ts", Language::typescript, "y.ts", "curlybraces"},
        {"tool.py", Language::python, "tool.py", "chevron.left.forwardslash.chevron.right"},
        {"main.cpp", Language::cpp, "main.cpp", "doc.text"},
        {"run.sh", Language::shell, "run.sh", "doc.text"},
    };
    for (const Case& c : cases) {
        const QString relativePath = QString::fromUtf8(c.relativePath);
        const QList<CommandPaletteItem> built = WorkspaceIndexCommandPaletteProvider::makeItems(
            collection({workspace(QStringLiteral("/r"), {file(QStringLiteral("/r"), relativePath, c.language)})}),
            CommandPaletteMode::files);
        // An assertion that stops the test, because indexing an empty list on the next line would
        // be invalid.
        ASSERT_EQ(built.size(), 1) << c.relativePath;
        EXPECT_EQ(built[0].title, QString::fromUtf8(c.title)) << c.relativePath;
        EXPECT_EQ(built[0].systemImage, QString::fromUtf8(c.image)) << c.relativePath;
    }
}

TEST(WorkspaceIndexCommandPaletteProvider, symbolEntriesCarryLocationKindIconAndOpenLocation)
{
    const QString root = QStringLiteral("/r");
    const QList<CommandPaletteItem> items = WorkspaceIndexCommandPaletteProvider::makeItems(
        collection({workspace(root, {}, {symbol(root, QStringLiteral("parse"), Kind::method, QStringLiteral("lib/p.py"), 42)})}),
        CommandPaletteMode::symbols);
    ASSERT_EQ(items.size(), 1);
    // The line appears in the id, the location text and the action, whereas the location text
    // leaves out the column.
    EXPECT_EQ(items[0],
              CommandPaletteItem(CommandPaletteItemID(QStringLiteral("symbol:lib/p.py:42:1:parse")), QStringLiteral("parse"),
                                 QStringLiteral("lib/p.py:42"), QStringLiteral("method"), QStringLiteral("function"),
                                 CommandPaletteItemKind::symbol,
                                 CommandPaletteAction::openLocation(QStringLiteral("/r/lib/p.py"), 42, 1),
                                 {QStringLiteral("parse"), QStringLiteral("method"), QStringLiteral("lib/p.py"),
                                  QStringLiteral("python")}));

    // Holds each kind named in the switch of symbolImage, including the three that reach its
    // fallback image "number". A new kind needs a row here to be checked.
    const std::pair<Kind, const char*> icons[] = {
        {Kind::class_, "shippingbox"},        {Kind::struct_, "shippingbox"},   {Kind::interface, "shippingbox"},
        {Kind::type, "shippingbox"},          {Kind::enum_, "list.bullet.rectangle"},
        {Kind::protocol, "puzzlepiece.extension"}, {Kind::function, "function"}, {Kind::method, "function"},
        {Kind::variable, "number"},           {Kind::constant, "number"},       {Kind::unknown, "number"},
        {Kind::namespace_, "folder"},
    };
    for (const auto& [kind, image] : icons) {
        const QList<CommandPaletteItem> built = WorkspaceIndexCommandPaletteProvider::makeItems(
            collection({workspace(root, {}, {symbol(root, QStringLiteral("s"), kind, QStringLiteral("a.c"), 3)})}),
            CommandPaletteMode::symbols);
        ASSERT_EQ(built.size(), 1);
        EXPECT_EQ(built[0].systemImage, QString::fromUtf8(image)) << rawValue(kind).toStdString();
        // The detail is the raw kind, so kinds that share an image, such as class_ and struct_,
        // can still be told apart by it.
        EXPECT_EQ(built[0].detail, rawValue(kind));
    }
}

TEST(WorkspaceIndexCommandPaletteProvider, answersTheRequestedModeInWorkspaceOrderKeepingDuplicates)
{
    // Inserted out of order: workspaces come in root-path order, each in its own file order.
    const QString second = QStringLiteral("/w/b-site");
    const QString first = QStringLiteral("/w/a-lib");
    // The second workspace is listed first and z.c stands before README.md, so neither expected
    // order below can come from the input order by chance.
    const auto index = collection(
        {workspace(second, {file(second, QStringLiteral("README.md"), Language::markdown)},
                   {symbol(second, QStringLiteral("Site"), Kind::class_, QStringLiteral("site.py"), 1)}),
         workspace(first,
                   {file(first, QStringLiteral("z.c"), Language::c), file(first, QStringLiteral("README.md"), Language::markdown)},
                   {symbol(first, QStringLiteral("lib"), Kind::function, QStringLiteral("lib.py"), 9)})});

    WorkspaceIndexCommandPaletteProvider provider(index);
    // The text "ignored" matches none of the files, yet all three come back: the provider does not
    // filter by the query text.
    const QList<CommandPaletteItem> files =
        runTask(provider.items(CommandPaletteQuery(QStringLiteral("ignored"), CommandPaletteMode::files)));
    // README.md appears twice with the same id, once per workspace. Merging entries by id would
    // lose one of them.
    EXPECT_EQ(ids(files), (QStringList{"file:README.md", "file:z.c", "file:README.md"}));
    // The actions show which README.md is which: index 0 belongs to a-lib and index 2 to b-site.
    EXPECT_EQ(files[0].action, CommandPaletteAction::openFile(QStringLiteral("/w/a-lib/README.md")));
    EXPECT_EQ(files[2].action, CommandPaletteAction::openFile(QStringLiteral("/w/b-site/README.md")));

    // "/w/a-lib" sorts before "/w/b-site", so lib comes ahead of Site although it was given later.
    EXPECT_EQ(ids(runTask(provider.items(CommandPaletteQuery(QString(), CommandPaletteMode::symbols)))),
              (QStringList{"symbol:lib.py:9:1:lib", "symbol:site.py:1:1:Site"}));
    // The index has files and symbols here, so the empty answer is due to the mode alone.
    EXPECT_TRUE(runTask(provider.items(CommandPaletteQuery(QString(), CommandPaletteMode::commands))).isEmpty());
}

TEST(WorkspaceIndexCommandPaletteProvider, readsItsFunctionOnEveryRequestAndAnswersNothingWithoutAnIndex)
{
    const QString root = QStringLiteral("/p");
    // Starts without a value, which stands for an index that is not there yet. The lambda below
    // captures it by reference, so assigning it later changes what the same provider answers.
    std::optional<WorkspaceIndexSnapshot> current;
    int calls = 0;
    WorkspaceIndexCommandPaletteProvider single(
        WorkspaceIndexCommandPaletteProvider::SingleSnapshotProvider([&]() -> std::optional<WorkspaceIndexSnapshot> {
            ++calls;
            return current;
        }));
    const CommandPaletteQuery files(QString(), CommandPaletteMode::files);
    // First call of the function: it answers none, and the request still completes with an empty
    // list.
    EXPECT_TRUE(runTask(single.items(files)).isEmpty());

    // The provider is not told of this change; the next request finds it by calling the function
    // again.
    current = workspace(root, {file(root, QStringLiteral("a.txt"), Language::plaintext)});
    EXPECT_EQ(ids(runTask(single.items(files))), QStringList{"file:a.txt"});
    // The first pair of parentheses fetches the stored function and the second calls it, which
    // makes this the third call.
    const std::optional<WorkspaceIndexCollectionSnapshot> wrapped = single.snapshotProvider()();
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_EQ(wrapped->snapshots.keys(), QList<WorkspaceID>{WorkspaceID(root)});
    // Two requests and one direct call make 3. A cached snapshot would give a lower count, and a
    // second read within a request a higher one.
    EXPECT_EQ(calls, 3);

    // Built from a value and not from the counting lambda, so it covers the constructor that takes
    // one fixed snapshot.
    WorkspaceIndexCommandPaletteProvider fixedSingle(*current);
    EXPECT_EQ(ids(runTask(fixedSingle.items(files))), QStringList{"file:a.txt"});

    // No function at all; items must notice this before calling it.
    WorkspaceIndexCommandPaletteProvider none(WorkspaceIndexCommandPaletteProvider::SnapshotProvider{});
    EXPECT_TRUE(runTask(none.items(files)).isEmpty());
    // A function that exists but answers none, which takes the other path to the same empty list.
    WorkspaceIndexCommandPaletteProvider absent(
        WorkspaceIndexCommandPaletteProvider::SnapshotProvider([] { return std::optional<WorkspaceIndexCollectionSnapshot>(); }));
    EXPECT_TRUE(runTask(absent.items(files)).isEmpty());
}

TEST(WorkspaceIndexCommandPaletteProvider, filesAndSymbolsSayWhichWorkspacesTheFileLimitCut)
{
    const QString web = QStringLiteral("/w/web");
    const QString lib = QStringLiteral("/w/lib");
    // Only the flag set below marks a workspace as cut. Its two files supply the number in the
    // notice, so no real limit has to be reached.
    WorkspaceIndexSnapshot cutWeb = workspace(web, {file(web, QStringLiteral("a.ts"), Language::typescript),
                                                    file(web, QStringLiteral("b.ts"), Language::typescript)});
    cutWeb.reachedFileLimit = true;
    // Cut while holding no files, so its notice reads "the first 0 files".
    WorkspaceIndexSnapshot cutLib = workspace(lib, {});
    cutLib.reachedFileLimit = true;
    // Shares its root with cutLib, so the two cannot stand in one collection: the later one would
    // replace the other. No case below combines them.
    const WorkspaceIndexSnapshot whole = workspace(lib, {file(lib, QStringLiteral("c.py"), Language::python)});

    struct Case {
        const char* name;
        QList<WorkspaceIndexSnapshot> snapshots;
        CommandPaletteMode mode;
        std::optional<QString> notice;
    };
    const QString webText = QStringLiteral("index holds the first 2 files of web");
    // The last case lists web before lib but expects lib first, since the notices follow the order
    // of the collection. The mode commands case uses a cut workspace, so its missing notice comes
    // from the mode.
    const std::vector<Case> cases = {
        {"nothing cut", {whole}, CommandPaletteMode::files, std::nullopt},
        {"one cut", {cutWeb, whole}, CommandPaletteMode::files, webText},
        {"symbols too", {cutWeb}, CommandPaletteMode::symbols, webText},
        {"never commands", {cutWeb}, CommandPaletteMode::commands, std::nullopt},
        {"in workspace order", {cutWeb, cutLib}, CommandPaletteMode::files,
         QStringLiteral("index holds the first 0 files of lib · ") + webText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes through the provider's own notice, so the reading of the snapshot function is
        // covered as well as the text.
        WorkspaceIndexCommandPaletteProvider provider(collection(c.snapshots));
        EXPECT_EQ(provider.notice(CommandPaletteQuery(QString(), c.mode)), c.notice);
    }

    WorkspaceIndexSnapshot large = workspace(web, {});
    // The count must reach four digits before a grouping comma appears, which the small cases
    // above cannot show.
    for (int i = 0; i < 4000; ++i) {
        large.files.append(file(web, QStringLiteral("f%1.ts").arg(i), Language::typescript));
    }
    large.reachedFileLimit = true;
    // Calls the static function directly, as only the number format is of interest here.
    EXPECT_EQ(WorkspaceIndexCommandPaletteProvider::fileLimitNotice(collection({large}), CommandPaletteMode::files),
              QStringLiteral("index holds the first 4,000 files of web"));
    // Without a function, notice must answer none and not call it, the same rule that items
    // follows.
    EXPECT_EQ(WorkspaceIndexCommandPaletteProvider(WorkspaceIndexCommandPaletteProvider::SnapshotProvider{})
                  .notice(CommandPaletteQuery(QString(), CommandPaletteMode::files)),
              std::nullopt);
}

} // namespace
