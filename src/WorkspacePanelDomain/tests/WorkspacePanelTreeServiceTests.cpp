/*
 * Checks the panel's tree logic as plain state in, new state out: each test builds a state, passes
 * it through the service's static functions and compares what comes back. The shared fixture
 * supplies a small two-root tree, and the text helpers flatten rows, ids and names into string
 * lists so that a failed comparison can be read. Ids are slash-separated paths, and many
 * expectations rest on that, such as the new ids of descendants after a rename or a move. The
 * tests share no state with each other; the one that changes the process locale puts it back.
 */
#include "WorkspacePanelDomain/WorkspacePanelTreeService.h"

#include "TestSupport/QtPrinters.h"

#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace kestrova;

namespace {

using Service = WorkspacePanelTreeService;
using Command = WorkspacePanelCommand;
using Mode = WorkspacePanelInlineEditMode;
using Kind = WorkspacePanelItemKind;
using Load = WorkspacePanelFolderLoadState;

// Reads the text as UTF-8, so ids with accented letters can be written as ordinary literals.
WorkspacePanelItemID id(const char* text)
{
    return {QString::fromUtf8(text)};
}

// A repeated id is stored once, and the order of the arguments is lost in the set.
WorkspacePanelItemIDSet ids(std::initializer_list<const char*> texts)
{
    WorkspacePanelItemIDSet set;
    for (const char* text : texts) {
        set.insert(id(text));
    }
    return set;
}

// For an id without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole id is
// returned: "root-1" stays "root-1". For "root-1/src" the slash is at 6 and the cut starts at 7,
// giving "src".
QString lastComponent(const QString& itemID)
{
    return itemID.mid(itemID.lastIndexOf(QLatin1Char('/')) + 1);
}

// The name is taken from the id, so two calls with the same id give equal items. Tests use this to
// compare a found item with a newly built one.
WorkspacePanelItem file(const char* itemID)
{
    const QString raw = QString::fromUtf8(itemID);
    return WorkspacePanelItem({raw}, lastComponent(raw), Kind::file);
}

// A folder counts as loaded unless told otherwise, even with no children. An empty loaded folder
// and one whose children were never fetched are therefore different inputs, and the second has to
// be asked for with Load::notLoaded.
WorkspacePanelItem folder(const char* itemID, QList<WorkspacePanelItem> children = {}, Load load = Load::loaded)
{
    const QString raw = QString::fromUtf8(itemID);
    return WorkspacePanelItem({raw}, lastComponent(raw), Kind::folder, std::move(children), std::nullopt, load);
}

// Two roots:
//   root-1/ src/ (lib/ (util.c), main.c), docs/ (not loaded), README
//   root-2/ app/ (x.c), notes.txt
WorkspacePanelState fixture()
{
    WorkspacePanelState state;
    // Just the roots are set; expansion, selection and draft keep their defaults, and each test
    // adds what it needs. The children of root-1 are deliberately not in sorted order (src stands
    // before docs), which lets tests tell stored order from sorted order.
    state.rootItems = {
        folder("root-1",
               {folder("root-1/src", {folder("root-1/src/lib", {file("root-1/src/lib/util.c")}), file("root-1/src/main.c")}),
                folder("root-1/docs", {}, Load::notLoaded), file("root-1/README")}),
        folder("root-2", {folder("root-2/app", {file("root-2/app/x.c")}), file("root-2/notes.txt")}),
    };
    return state;
}

// One line per row: indentation by depth, the id, the shown name where it is not the id's last
// component, and a mark on draft rows.
QStringList rowsText(const WorkspacePanelState& state)
{
    QStringList lines;
    for (const WorkspacePanelVisibleItem& row : Service::visibleItems(state)) {
        // Two blanks per level: a row at depth 2 starts with four blanks.
        QString line = QString(row.depth * 2, QLatin1Char(' ')) + row.item.id.rawValue;
        // The name is printed only where it differs from the id, which is how draft text and the
        // text of a running rename become visible in the expected lines.
        if (row.item.name != lastComponent(row.item.id.rawValue)) {
            line += QStringLiteral(" \"") + row.item.name + QLatin1Char('"');
        }
        if (row.isInlineDraft) {
            line += QStringLiteral(" [draft ") + workspacePanelItemKind::rawValue(row.item.kind) + QLatin1Char(']');
        }
        lines << line;
    }
    return lines;
}

QStringList namesOf(const QList<WorkspacePanelItem>& items)
{
    QStringList names;
    for (const WorkspacePanelItem& item : items) {
        names << item.name;
    }
    return names;
}

// The texts follow the set's own iteration order, not the tree's, and expected lists have to be
// written that way. Upper case comes first there, so "root-1/src/README" stands before
// "root-1/src/lib".
QStringList idsOf(const WorkspacePanelItemIDSet& set)
{
    QStringList texts;
    for (const WorkspacePanelItemID& item : set) {
        texts << item.rawValue;
    }
    return texts;
}

// Every id in the subtree, depth first.
QStringList allIDs(const QList<WorkspacePanelItem>& items)
{
    QStringList texts;
    for (const WorkspacePanelItem& item : items) {
        // The item's own id goes in before those of its children, so a folder stands directly
        // ahead of its whole subtree.
        texts << item.id.rawValue << allIDs(item.children);
    }
    return texts;
}

} // namespace

// --- Rows

TEST(WorkspacePanelTreeRowsTest, RowsFollowExpansionAndDrafts)
{
    using Setup = std::function<void(WorkspacePanelState&)>;
    struct Case {
        const char* name;
        Setup setup;
        QStringList expected;
    };
    // The set is built when the case is declared and captured by value, because the initializer
    // list's storage no longer exists when the loop later runs the setup.
    const auto expand = [](std::initializer_list<const char*> list) {
        return [set = ids(list)](WorkspacePanelState& state) { state.expandedIDs = set; };
    };
    const Case cases[] = {
        {"collapsed roots", [](WorkspacePanelState&) {}, {"root-1", "root-2"}},
        {"children in stored order, one level deeper",
         expand({"root-1", "root-1/src"}),
         {"root-1", "  root-1/src", "    root-1/src/lib", "    root-1/src/main.c", "  root-1/docs", "  root-1/README",
          "root-2"}},
        {"expanded folder not loaded shows only its own row",
         expand({"root-1", "root-1/docs"}),
         {"root-1", "  root-1/src", "  root-1/docs", "  root-1/README", "root-2"}},
        {"expanded folder under a collapsed parent shows nothing",
         expand({"root-1", "root-1/src/lib"}),
         {"root-1", "  root-1/src", "  root-1/docs", "  root-1/README", "root-2"}},
        {"expanded file has no rows below it", expand({"root-1/README"}), {"root-1", "root-2"}},
        {"create draft under a collapsed parent sits right under it",
         [](WorkspacePanelState& state) {
             // The draft is written into the state by hand because beginCreateFile would also open
             // src. Here src stays closed, and the draft row must show below it while lib and
             // main.c stay hidden.
             state.expandedIDs = ids({"root-1"});
             state.inlineEdit = WorkspacePanelInlineEditState{id("root-1/src/.__draft-file"), QStringLiteral("a.c"),
                                                              Mode::createFile(id("root-1/src"))};
         },
         {"root-1", "  root-1/src", "    root-1/src/.__draft-file \"a.c\" [draft file]", "  root-1/docs",
          "  root-1/README", "root-2"}},
        {"folder draft comes ahead of the parent's children",
         [](WorkspacePanelState& state) {
             // The name "zz" would sort after both children, so its place at the top shows that a
             // draft row is not sorted in among them.
             state.expandedIDs = ids({"root-2"});
             state.inlineEdit = WorkspacePanelInlineEditState{id("root-2/.__draft-folder"), QStringLiteral("zz"),
                                                              Mode::createFolder(id("root-2"))};
         },
         {"root-1", "root-2", "  root-2/.__draft-folder \"zz\" [draft folder]", "  root-2/app", "  root-2/notes.txt"}},
        {"an item under rename shows the draft text",
         [](WorkspacePanelState& state) {
             // A rename keeps the row in its place with its own id and no draft mark; just the
             // shown name changes. The mode also carries the name the item had before.
             state.expandedIDs = ids({"root-2"});
             state.inlineEdit = WorkspacePanelInlineEditState{id("root-2/notes.txt"), QStringLiteral("todo.md"),
                                                              Mode::rename(id("root-2/notes.txt"), QStringLiteral("notes.txt"))};
         },
         {"root-1", "root-2", "  root-2/app", "  root-2/notes.txt \"todo.md\""}},
    };
    for (const Case& c : cases) {
        // Each case gets its own tree, so the setup of one cannot leak into the next.
        WorkspacePanelState state = fixture();
        c.setup(state);
        EXPECT_EQ(rowsText(state), c.expected) << c.name;
    }
    EXPECT_TRUE(Service::visibleItems(WorkspacePanelState{}).isEmpty());
}

TEST(WorkspacePanelTreeRowsTest, FindAndParent)
{
    const WorkspacePanelState state = fixture();
    // Compares the whole item, not just its id, so a hit with the wrong name, kind or children
    // would fail.
    EXPECT_EQ(Service::findItem(id("root-1/src/lib/util.c"), state.rootItems), file("root-1/src/lib/util.c"));
    EXPECT_EQ(Service::findItem(id("root-2"), state.rootItems)->children.size(), 2);
    EXPECT_EQ(Service::findItem(id("root-1/nope"), state.rootItems), std::nullopt);
    EXPECT_EQ(Service::parentID(id("root-1/src/lib/util.c"), state.rootItems), id("root-1/src/lib"));
    EXPECT_EQ(Service::parentID(id("root-2/notes.txt"), state.rootItems), id("root-2"));
    // A root and an unknown id both have no parent, so a caller that must tell them apart has to
    // look the item up as well.
    EXPECT_EQ(Service::parentID(id("root-1"), state.rootItems), std::nullopt);
    EXPECT_EQ(Service::parentID(id("root-1/nope"), state.rootItems), std::nullopt);
}

// --- Selection and expansion

TEST(WorkspacePanelTreeSelectionTest, MoveSelectionClampsAndSkipsDrafts)
{
    // The extreme offsets check that the clamp does not overflow: docs is row 4, and adding the
    // largest 64-bit value to 4 does not fit in 64 bits.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    struct Case {
        WorkspacePanelItemIDSet selected;
        qint64 offset;
        const char* expected;
    };
    // Rows: root-1, src, lib, main.c, docs, README, root-2.
    const Case cases[] = {
        {{}, 1, "root-1/src"},
        {{}, -1, "root-1"},
        {ids({"root-1/src"}), 2, "root-1/src/main.c"},
        {ids({"root-2"}), 1, "root-2"},
        {ids({"root-1"}), -1, "root-1"},
        {ids({"root-1/docs"}), kMax, "root-2"},
        {ids({"root-1/docs"}), kMin, "root-1"},
        {ids({"root-1/src/lib/util.c"}), 1, "root-1/src"}, // hidden in a collapsed folder: counts from the top
        {ids({"root-1/src/main.c", "root-1/README", "root-1/docs"}), 1, "root-2"}, // anchor: first in text order
        {ids({"root-1/src/.__draft-file"}), 0, "root-1"},
    };
    for (const Case& c : cases) {
        WorkspacePanelState state = fixture();
        // The lib folder stays closed, which keeps util.c out of the rows for the case that
        // selects it.
        state.expandedIDs = ids({"root-1", "root-1/src"});
        state.selection.selectedIDs = c.selected;
        const WorkspacePanelState moved = Service::moveSelection(c.offset, state);
        EXPECT_EQ(idsOf(moved.selection.selectedIDs), QStringList{QString::fromUtf8(c.expected)})
            << idsOf(c.selected).join(',').toStdString() << " by " << c.offset;
    }

    // The draft row right after src is never selected.
    WorkspacePanelState drafting = Service::beginCreateFile(id("root-1/src"), fixture());
    // Beginning a draft opened src but not the root above it, so without this the root would be
    // the last row shown from that tree.
    drafting.expandedIDs.insert(id("root-1"));
    // Beginning a draft also moved the selection to the draft's id, so src has to be selected
    // again to give the step a real starting row.
    drafting = Service::select(id("root-1/src"), drafting);
    EXPECT_EQ(idsOf(Service::moveSelection(1, drafting).selection.selectedIDs), QStringList{"root-1/src/lib"});
    // The same draft row is stepped over on the way up, from lib back to src.
    EXPECT_EQ(idsOf(Service::moveSelection(-1, Service::select(id("root-1/src/lib"), drafting)).selection.selectedIDs),
              QStringList{"root-1/src"});

    const WorkspacePanelState empty;
    // With no rows there is nothing to clamp to, and the state comes back unchanged.
    EXPECT_EQ(Service::moveSelection(1, empty), empty);
}

TEST(WorkspacePanelTreeSelectionTest, ArrowKeysExpandCollapseAndStep)
{
    // The flag expand stands for the right arrow when true and the left arrow when false. Each
    // case gives the selection and expansion before the key and what both must be after it.
    struct Case {
        const char* name;
        bool expand;
        const char* selected;
        WorkspacePanelItemIDSet expandedBefore;
        WorkspacePanelItemIDSet expandedAfter;
        const char* selectedAfter;
    };
    const WorkspacePanelItemIDSet rootOnly = ids({"root-1"});
    // Each key press does one thing. Right opens a closed folder and needs a second press to enter
    // it; left closes an open folder and needs a second press to reach the parent. In the empty
    // case docs is open but has no children loaded, so there is no child to step to.
    const Case cases[] = {
        {"right on a closed folder opens it", true, "root-1/src", rootOnly, ids({"root-1", "root-1/src"}), "root-1/src"},
        {"right on an open folder steps into its first child, without opening it", true, "root-1/src",
         ids({"root-1", "root-1/src"}), ids({"root-1", "root-1/src"}), "root-1/src/lib"},
        {"right on an open empty folder does nothing", true, "root-1/docs", ids({"root-1", "root-1/docs"}),
         ids({"root-1", "root-1/docs"}), "root-1/docs"},
        {"right on a file does nothing", true, "root-1/README", rootOnly, rootOnly, "root-1/README"},
        {"left on an open folder closes it", false, "root-1/src", ids({"root-1", "root-1/src"}), rootOnly, "root-1/src"},
        {"left on a file steps out to its parent", false, "root-1/src/main.c", ids({"root-1", "root-1/src"}),
         ids({"root-1", "root-1/src"}), "root-1/src"},
        {"left on a closed folder steps out to its parent", false, "root-1/docs", rootOnly, rootOnly, "root-1"},
        {"left on a closed root does nothing", false, "root-2", rootOnly, rootOnly, "root-2"},
        {"an anchor that names nothing does nothing", true, "root-9", rootOnly, rootOnly, "root-9"},
    };
    for (const Case& c : cases) {
        WorkspacePanelState state = fixture();
        state.expandedIDs = c.expandedBefore;
        // The selection goes through select rather than being set by hand, so that the state has
        // whatever else a normal selection sets.
        state = Service::select(id(c.selected), state);
        const WorkspacePanelState after = Service::expandOrCollapseSelection(c.expand, state);
        EXPECT_EQ(idsOf(after.expandedIDs), idsOf(c.expandedAfter)) << c.name;
        EXPECT_EQ(idsOf(after.selection.selectedIDs), QStringList{QString::fromUtf8(c.selectedAfter)}) << c.name;
        // The arrow keys change expansion and selection but leave the items alone, including their
        // load states.
        EXPECT_EQ(after.rootItems, state.rootItems) << c.name;
    }
    // Without a selection there is no row to act on, so either direction must return an equal
    // state.
    const WorkspacePanelState noSelection = fixture();
    EXPECT_EQ(Service::expandOrCollapseSelection(true, noSelection), noSelection);
    EXPECT_EQ(Service::expandOrCollapseSelection(false, WorkspacePanelState{}), WorkspacePanelState{});
}

TEST(WorkspacePanelTreeSelectionTest, ToggleLoadAndMarkLoading)
{
    WorkspacePanelState state = fixture();
    // Toggling is its own inverse for a folder: the first call adds src to the expanded set and
    // the second takes it out again.
    state = Service::toggleExpansion(id("root-1/src"), state);
    EXPECT_TRUE(state.expandedIDs.contains(id("root-1/src")));
    EXPECT_FALSE(Service::toggleExpansion(id("root-1/src"), state).expandedIDs.contains(id("root-1/src")));
    // A file or an unknown id must not enter the expanded set, so the whole state is compared and
    // not just the expansion.
    EXPECT_EQ(Service::toggleExpansion(id("root-1/README"), state), state);
    EXPECT_EQ(Service::toggleExpansion(id("root-1/nope"), state), state);

    // Children are needed where a folder is not loaded yet. A loaded folder and an id that names
    // nothing both answer false.
    EXPECT_TRUE(Service::needsChildren(id("root-1/docs"), state));
    EXPECT_FALSE(Service::needsChildren(id("root-1/src"), state));
    EXPECT_FALSE(Service::needsChildren(id("root-1/nope"), state));

    // Marking docs as loading makes needsChildren false, so a caller that marks the folder before
    // it starts a listing does not ask for the same one twice.
    const WorkspacePanelState loading = Service::markLoading(id("root-1/docs"), state);
    EXPECT_EQ(Service::findItem(id("root-1/docs"), loading.rootItems)->folderLoadState, Load::loading);
    EXPECT_FALSE(Service::needsChildren(id("root-1/docs"), loading));
    EXPECT_EQ(Service::markLoading(id("root-1/README"), state), state);
}

// --- Tree order

TEST(WorkspacePanelTreeOrderTest, FoldersFirstThenNaturalNameOrder)
{
    struct Case {
        QList<WorkspacePanelItem> input;
        QStringList expected;
    };
    // Folders come ahead of files whatever their names. Within each group runs of digits compare
    // as numbers, so "file9" precedes "file10" (9 is less than 10), and letter case matters only
    // when names are otherwise equal, so "File1" is not set apart from the others.
    const Case cases[] = {
        {{file("r/a"), folder("r/z")}, {"z", "a"}},
        {{file("r/file10"), file("r/file9"), file("r/File1")}, {"File1", "file9", "file10"}},
        {{file("r/b"), folder("r/B"), file("r/a"), folder("r/A")}, {"A", "B", "a", "b"}},
        // Names equal but for case: case decides, whatever order they came in.
        {{file("r/readme"), file("r/README")}, {"README", "readme"}},
        {{file("r/README"), file("r/readme")}, {"README", "readme"}},
    };
    for (const Case& c : cases) {
        QList<WorkspacePanelItem> items = c.input;
        Service::sortItems(items);
        EXPECT_EQ(namesOf(items), c.expected);
    }

    // Equal names keep the order they came in.
    QList<WorkspacePanelItem> twins{WorkspacePanelItem(id("r/x1"), QStringLiteral("same"), Kind::file),
                                    WorkspacePanelItem(id("r/x0"), QStringLiteral("same"), Kind::file), file("r/a")};
    // The twins arrive as x1 then x0, so a sort that broke ties by id, or one that was not stable,
    // would give a different result.
    Service::sortItems(twins);
    EXPECT_EQ(allIDs(twins), (QStringList{"r/a", "r/x1", "r/x0"}));
}

TEST(WorkspacePanelTreeOrderTest, SameOrderUnderEveryProcessLocale)
{
    // Accented letters, digits, mixed case and a leading underscore are the kinds of names whose
    // order can differ from one locale to another.
    const QList<WorkspacePanelItem> items{file("r/zebra"),     file("r/\u00e4pple"), file("r/Apple"), file("r/apple"),
                                          file("r/a10"),       file("r/a9"),         folder("r/\u00c9t\u00e9"),
                                          folder("r/etc"),     file("r/_x"),         file("r/\u00e5ngstr\u00f6m")};
    // A default-constructed QLocale takes the current process default, so this keeps the value to
    // restore at the end.
    const QLocale saved;
    QStringList orders[2];
    const QLocale locales[2] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)};
    for (int i = 0; i < 2; ++i) {
        // The default has to change before the sort runs, since it is the sort that might pick it
        // up.
        QLocale::setDefault(locales[i]);
        QList<WorkspacePanelItem> copy = items;
        Service::sortItems(copy);
        orders[i] = namesOf(copy);
    }
    // The default locale belongs to the whole process; left changed, it would carry over into the
    // tests that run after this one.
    QLocale::setDefault(saved);
    EXPECT_EQ(orders[0], orders[1]);
    // These are the two folders of the list, so they lead it.
    EXPECT_EQ(orders[0].mid(0, 2), (QStringList{"etc", "\u00c9t\u00e9"}));
}

// --- Inline drafts

TEST(WorkspacePanelTreeDraftTest, CommitTable)
{
    using Begin = std::function<WorkspacePanelState(WorkspacePanelState)>;
    const Begin newFile = [](WorkspacePanelState state) { return Service::beginCreateFile(id("root-1/src"), state); };
    const Begin newFolder = [](WorkspacePanelState state) { return Service::beginCreateFolder(id("root-1/src"), state); };
    // The file must be in the tree before the rename begins. beginRename on an unknown id changes
    // nothing, and commitDraft without a draft gives no command, so the case would pass without
    // having compared any names.
    const Begin renameCafe = [](WorkspacePanelState state) {
        state = Service::applyCreatedItem(file("root-2/caf\u00e9"), id("root-2"), state);
        return Service::beginRename(id("root-2/caf\u00e9"), state);
    };
    const Begin renameReadme = [](WorkspacePanelState state) { return Service::beginRename(id("root-1/README"), state); };
    // The item is built directly because its name has to keep the blank at its end. It is added to
    // the tree first for the same reason as the accented one.
    const Begin renameBlankEnded = [](WorkspacePanelState state) {
        state = Service::applyCreatedItem(WorkspacePanelItem(id("root-2/notes "), QStringLiteral("notes "), Kind::file),
                                          id("root-2"), state);
        return Service::beginRename(id("root-2/notes "), state);
    };
    // No typed text means that the user left the draft as it began, which is not the same as
    // typing an empty name. No expected command means that the commit asks for nothing.
    struct Case {
        const char* name;
        Begin begin;
        std::optional<QString> typed;
        std::optional<Command> expected;
    };
    // The name is trimmed before it is judged, so " .. " is refused as ".." and blanks around
    // README still count as unchanged. The two spellings of the accented name are equal as Unicode
    // text and give no command. An untouched "notes " must not become a rename to "notes", so the
    // starting name has to be recognised despite trimming. The NUL case passes its length of 3, or
    // the string would end at the NUL and be a plain "a".
    const Case cases[] = {
        {"blanks and a line break trimmed", newFile, QStringLiteral("  notes.txt \n"),
         Command::createFile(id("root-1/src"), QStringLiteral("notes.txt"))},
        {"inner blanks kept", newFile, QStringLiteral("\tmy notes.txt "),
         Command::createFile(id("root-1/src"), QStringLiteral("my notes.txt"))},
        {"only blanks", newFile, QStringLiteral(" \n\t "), std::nullopt},
        {"empty", newFolder, QString(), std::nullopt},
        {"dot", newFile, QStringLiteral("."), std::nullopt},
        {"dot dot", newFolder, QStringLiteral(" .. "), std::nullopt},
        {"NUL inside", newFile, QString::fromUtf16(u"a\u0000b", 3), std::nullopt},
        {"rename to dot dot", renameReadme, QStringLiteral(".."), std::nullopt},
        {"dots inside a name are fine", newFile, QStringLiteral("..a"), Command::createFile(id("root-1/src"), QStringLiteral("..a"))},
        {"folder draft never typed in", newFolder, std::nullopt,
         Command::createFolder(id("root-1/src"), QStringLiteral("New Folder"))},
        {"file draft never typed in", newFile, std::nullopt, Command::createFile(id("root-1/src"), QStringLiteral("untitled"))},
        {"rename unchanged", renameReadme, std::nullopt, std::nullopt},
        {"rename to the same name with blanks around", renameReadme, QStringLiteral(" README\n"), std::nullopt},
        {"rename to the decomposed spelling", renameCafe, QStringLiteral("cafe\u0301"), std::nullopt},
        {"rename changing letter case only", renameReadme, QStringLiteral("Readme"),
         Command::renameItem(id("root-1/README"), QStringLiteral("Readme"))},
        {"untouched rename of a name ending in a blank", renameBlankEnded, std::nullopt, std::nullopt},
        {"real rename of a name ending in a blank", renameBlankEnded, QStringLiteral("todo "),
         Command::renameItem(id("root-2/notes "), QStringLiteral("todo"))},
    };
    for (const Case& c : cases) {
        WorkspacePanelState state = c.begin(fixture());
        // Without typed text updateDraftName is not called at all, so the draft keeps the name it
        // began with: "untitled", "New Folder" or the item's own name.
        if (c.typed) {
            state = Service::updateDraftName(*c.typed, state);
        }
        EXPECT_EQ(Service::commitDraft(state), c.expected) << c.name;
    }
    // A state without a draft has nothing to commit.
    EXPECT_EQ(Service::commitDraft(fixture()), std::nullopt);
}

TEST(WorkspacePanelTreeDraftTest, BeginUpdateAndCancel)
{
    // Something else is selected first, so that the selection checked below must have come from
    // beginning the draft.
    const WorkspacePanelState start = Service::select(id("root-1/README"), fixture());

    const WorkspacePanelState creating = Service::beginCreateFile(id("root-1/docs"), start);
    // The draft's id is the parent's id with a fixed last component, one for files and another for
    // folders, so it can be predicted from the parent and the kind.
    const WorkspacePanelItemID draftID = id("root-1/docs/.__draft-file");
    // Stops the test here if there is no draft, because the next check dereferences it.
    ASSERT_TRUE(creating.inlineEdit.has_value());
    EXPECT_EQ(*creating.inlineEdit, (WorkspacePanelInlineEditState{draftID, QStringLiteral("untitled"),
                                                                    Mode::createFile(id("root-1/docs"))}));
    // The draft's id is both the one selected id and the second member of the selection state,
    // which cancelling clears again.
    EXPECT_EQ(creating.selection, (WorkspacePanelSelectionState{{draftID}, draftID}));
    // Just the direct parent is opened. The root above it stays closed, so a caller that wants the
    // draft to be seen has to open the ancestors too.
    EXPECT_EQ(idsOf(creating.expandedIDs), QStringList{"root-1/docs"});
    // The draft lives beside the tree and not in it: no item is added until a created one is
    // applied.
    EXPECT_EQ(creating.rootItems, start.rootItems);
    EXPECT_EQ(Service::beginCreateFolder(id("root-1"), start).inlineEdit->itemID, id("root-1/.__draft-folder"));

    // A draft under a folder not loaded yet: the folder opens and shows only the draft.
    WorkspacePanelState shown = creating;
    // The draft's row shows only when docs itself has a row, and that needs an open root-1.
    shown.expandedIDs.insert(id("root-1"));
    EXPECT_EQ(rowsText(shown), (QStringList{"root-1", "  root-1/src", "  root-1/docs",
                                            "    root-1/docs/.__draft-file \"untitled\" [draft file]", "  root-1/README",
                                            "root-2"}));
    // Under a file, the draft row still shows right below it.
    WorkspacePanelState underFile = Service::beginCreateFolder(id("root-1/README"), shown);
    // The first three rows are root-1, src and docs, so the cut starts at README. The earlier
    // draft below docs is gone, because a state holds one draft at a time.
    EXPECT_EQ(rowsText(underFile).mid(3, 3),
              (QStringList{"  root-1/README", "    root-1/README/.__draft-folder \"New Folder\" [draft folder]", "root-2"}));

    // A new draft replaces a rename: the renamed row shows its own name again.
    WorkspacePanelState renaming = Service::updateDraftName(QStringLiteral("x"), Service::beginRename(id("root-2/notes.txt"), shown));
    // The renamed file lies directly in root-2, which has to be open for its row to appear.
    renaming.expandedIDs.insert(id("root-2"));
    EXPECT_TRUE(rowsText(renaming).contains(QStringLiteral("  root-2/notes.txt \"x\"")));
    const WorkspacePanelState replaced = Service::beginCreateFile(id("root-2/app"), renaming);
    // The list is searched for a whole line, so this matches only when no draft name follows the
    // id.
    EXPECT_TRUE(rowsText(replaced).contains(QStringLiteral("  root-2/notes.txt")));
    EXPECT_TRUE(rowsText(replaced).contains(QStringLiteral("    root-2/app/.__draft-file \"untitled\" [draft file]")));

    // Renaming an unknown item and typing with no draft open both leave the state as it was.
    EXPECT_EQ(Service::beginRename(id("root-1/nope"), start), start);
    EXPECT_EQ(Service::updateDraftName(QStringLiteral("x"), start), start);

    // Cancelling keeps the parent open and the draft's id selected, which matches no row.
    const WorkspacePanelState cancelled = Service::cancelDraft(creating);
    EXPECT_FALSE(cancelled.inlineEdit.has_value());
    EXPECT_EQ(cancelled.selection, (WorkspacePanelSelectionState{{draftID}, std::nullopt}));
    EXPECT_EQ(cancelled.expandedIDs, creating.expandedIDs);
}

// --- Drops

TEST(WorkspacePanelTreeDropTest, RulesInOrder)
{
    // An empty reason stands for a drop that is allowed; the name keeps the table readable.
    const std::optional<QString> valid;
    struct Case {
        WorkspacePanelItemIDSet dragged;
        const char* destination;
        std::optional<QString> reason;
    };
    // The first rule that applies gives the reason. README dropped on itself is told to use a
    // folder, because the destination is judged before the dragged items. One item already in src
    // does not block a drop there as long as another one is not, which is why adding README to
    // main.c and lib makes it valid. An id that names nothing, like the ghost, is passed over when
    // a real item is dragged with it.
    const Case cases[] = {
        {{}, "root-1/README", QStringLiteral("Nothing to move")},
        {ids({"root-1/src/main.c"}), "root-1/README", QStringLiteral("Drop on a folder")},
        {ids({"root-1/src/main.c"}), "root-1/nope", QStringLiteral("Drop on a folder")},
        {ids({"root-1/README"}), "root-1/README", QStringLiteral("Drop on a folder")},
        {ids({"root-1/src"}), "root-1/src", QStringLiteral("Cannot move into itself")},
        {ids({"root-1/README", "root-1/src"}), "root-1/src", QStringLiteral("Cannot move into itself")},
        {ids({"root-1/src"}), "root-1/src/lib", QStringLiteral("Cannot move into a child")},
        {ids({"root-1"}), "root-1/src/lib", QStringLiteral("Cannot move into a child")},
        {ids({"root-1/src/main.c", "root-1/src/lib"}), "root-1/src", QStringLiteral("Already in this folder")},
        {ids({"root-1/src/main.c", "root-1/src/lib", "root-1/README"}), "root-1/src", valid},
        {ids({"root-1"}), "root-2/app", QStringLiteral("Cannot move between folders")},
        {ids({"root-2"}), "root-2/app", QStringLiteral("Cannot move into a child")},
        {ids({"root-1/README"}), "root-2/app", QStringLiteral("Cannot move between folders")},
        {ids({"root-1/README"}), "root-2", QStringLiteral("Cannot move between folders")},
        {ids({"root-1/src/main.c", "root-2/notes.txt"}), "root-1/docs", QStringLiteral("Cannot move between folders")},
        {ids({"root-1/src/main.c"}), "root-1/docs", valid},
        {ids({"root-1/src/main.c"}), "root-1", valid},
        {ids({"root-1/src/main.c", "root-1/ghost"}), "root-1/docs", valid},
    };
    for (const Case& c : cases) {
        const WorkspacePanelDropPreviewState preview = Service::dropPreview(c.dragged, id(c.destination), fixture());
        const std::string label = idsOf(c.dragged).join(',').toStdString() + " onto " + c.destination;
        EXPECT_EQ(preview.reason, c.reason) << label;
        // A preview is valid exactly when it carries no reason, so the two fields must never
        // disagree.
        EXPECT_EQ(preview.isValid, !c.reason.has_value()) << label;
        // The dragged ids come back as they were given, including any that name no item.
        EXPECT_EQ(preview.draggedIDs, c.dragged) << label;
        EXPECT_EQ(preview.destinationID, id(c.destination)) << label;
    }

    // A refused move is still stored as a preview, so that its reason can be shown during the
    // drag.
    const WorkspacePanelState previewing = Service::previewMove(ids({"root-1/src"}), id("root-1/src"), fixture());
    ASSERT_TRUE(previewing.dropPreview.has_value());
    EXPECT_EQ(previewing.dropPreview->reason, QStringLiteral("Cannot move into itself"));
    // Equality with a fresh fixture shows that previewing and cancelling leave nothing else
    // behind.
    EXPECT_EQ(Service::cancelMovePreview(previewing), fixture());
}

TEST(WorkspacePanelTreeDropTest, VerdictDoesNotDependOnTheOrderOfDraggedIDs)
{
    // The destinations lead to different verdicts for the same three items: src and docs accept
    // them, lib is itself one of them, app lies under the other root and README is no folder.
    const char* destinations[] = {"root-1/src", "root-1/src/lib", "root-1/docs", "root-2/app", "root-1/README"};
    for (const char* destination : destinations) {
        QList<const char*> dragged{"root-1/src/lib", "root-1/src/main.c", "root-1/README"};
        // next_permutation goes through all 3! = 6 orders only when it starts from the lowest one.
        std::sort(dragged.begin(), dragged.end());
        std::optional<WorkspacePanelDropPreviewState> first;
        do {
            // The set is filled anew in each round, so the order of insertion is the one thing
            // that differs between rounds.
            WorkspacePanelItemIDSet set;
            for (const char* item : dragged) {
                set.insert(id(item));
            }
            const WorkspacePanelDropPreviewState preview = Service::dropPreview(set, id(destination), fixture());
            // The verdict of the first order becomes the reference for the other five.
            if (!first) {
                first = preview;
            }
            EXPECT_EQ(preview, *first) << destination;
        } while (std::next_permutation(dragged.begin(), dragged.end()));
    }
}

// --- Applied results

TEST(WorkspacePanelTreeApplyTest, ChildrenReplaceSortedAndLoaded)
{
    // A selection and an open folder are set up so that the checks below can show that loading
    // children disturbs neither.
    WorkspacePanelState state = Service::select(id("root-1/README"), fixture());
    state.expandedIDs = ids({"root-1"});
    // The children come in unsorted and include a folder that is not loaded, to check both the
    // ordering and that a child's own load state is kept.
    const QList<WorkspacePanelItem> children{file("root-1/docs/b.md"), folder("root-1/docs/img", {}, Load::notLoaded),
                                             file("root-1/docs/a10.md"), file("root-1/docs/a9.md")};
    const WorkspacePanelState loaded = Service::applyChildren(id("root-1/docs"), children, state);
    const WorkspacePanelItem docs = *Service::findItem(id("root-1/docs"), loaded.rootItems);
    EXPECT_EQ(namesOf(docs.children), (QStringList{"img", "a9.md", "a10.md", "b.md"}));
    EXPECT_EQ(docs.children.first().folderLoadState, Load::notLoaded);
    EXPECT_EQ(docs.folderLoadState, Load::loaded);
    // The folder src still stands ahead of docs, which is not sorted order: the new children are
    // sorted, but the siblings of the loaded folder are left as they were.
    EXPECT_EQ(namesOf(Service::findItem(id("root-1"), loaded.rootItems)->children), (QStringList{"src", "docs", "README"}));
    EXPECT_EQ(loaded.selection, state.selection);
    EXPECT_EQ(loaded.expandedIDs, state.expandedIDs);
    // Applying the same listing again changes nothing, so a repeated result does no harm.
    EXPECT_EQ(Service::applyChildren(id("root-1/docs"), children, loaded), loaded);

    // An empty listing is a real answer and clears the children that were there.
    const WorkspacePanelState emptied = Service::applyChildren(id("root-1/src"), {}, state);
    EXPECT_TRUE(Service::findItem(id("root-1/src"), emptied.rootItems)->children.isEmpty());
    // A result for a file, or for an id that is no longer in the tree, is dropped without a
    // change.
    EXPECT_EQ(Service::applyChildren(id("root-1/README"), children, state), state);
    EXPECT_EQ(Service::applyChildren(id("root-1/nope"), children, state), state);
}

TEST(WorkspacePanelTreeApplyTest, CreatedItemIsAddedOnce)
{
    const WorkspacePanelItem created = file("root-1/src/a.c");
    const WorkspacePanelState once = Service::applyCreatedItem(created, id("root-1/src"), fixture());
    // The new file is placed by the tree order and not appended: after the folder lib and before
    // main.c.
    EXPECT_EQ(namesOf(Service::findItem(id("root-1/src"), once.rootItems)->children), (QStringList{"lib", "a.c", "main.c"}));
    EXPECT_EQ(idsOf(once.selection.selectedIDs), QStringList{"root-1/src/a.c"});
    EXPECT_TRUE(once.expandedIDs.contains(id("root-1/src")));

    // Selection and expansion are moved away first, so the second call has to set both again even
    // though the item is already in the tree.
    WorkspacePanelState moved = Service::select(id("root-1"), once);
    moved.expandedIDs.clear();
    const WorkspacePanelState twice = Service::applyCreatedItem(created, id("root-1/src"), moved);
    // The tree is the same as after the first call, so an item reported twice does not give two
    // rows.
    EXPECT_EQ(twice.rootItems, once.rootItems);
    EXPECT_EQ(idsOf(twice.selection.selectedIDs), QStringList{"root-1/src/a.c"});
    EXPECT_TRUE(twice.expandedIDs.contains(id("root-1/src")));

    // No parent in the tree: the tree stays, the selection and expansion still happen.
    const WorkspacePanelState orphan = Service::applyCreatedItem(file("root-9/x"), id("root-9"), fixture());
    EXPECT_EQ(orphan.rootItems, fixture().rootItems);
    EXPECT_EQ(idsOf(orphan.selection.selectedIDs), QStringList{"root-9/x"});
}

TEST(WorkspacePanelTreeApplyTest, RenameRekeysDescendantsAndSortsSiblings)
{
    WorkspacePanelState state = fixture();
    // The folder to be renamed is open, so that the test can show what becomes of its id in the
    // expanded set.
    state.expandedIDs = ids({"root-1/src"});
    // The last component of the id is replaced, and descendants get the new prefix:
    // "root-1/src/lib" becomes "root-1/zsrc/lib". The new name starts with z so that the folder
    // has to move behind docs, while still staying ahead of the file README.
    const WorkspacePanelState renamed = Service::applyRenamedItem(id("root-1/src"), QStringLiteral("zsrc"), state);
    const WorkspacePanelItem root = *Service::findItem(id("root-1"), renamed.rootItems);
    EXPECT_EQ(namesOf(root.children), (QStringList{"docs", "zsrc", "README"}));
    EXPECT_EQ(allIDs({root.children.at(1)}),
              (QStringList{"root-1/zsrc", "root-1/zsrc/lib", "root-1/zsrc/lib/util.c", "root-1/zsrc/main.c"}));
    EXPECT_EQ(idsOf(renamed.selection.selectedIDs), QStringList{"root-1/zsrc"});
    EXPECT_EQ(renamed.expandedIDs, state.expandedIDs); // the old id stays; the folder shows closed

    // A root's id has no "/": the new name becomes its id, and the roots keep their order.
    const WorkspacePanelState rootRenamed = Service::applyRenamedItem(id("root-2"), QStringLiteral("proj"), state);
    EXPECT_EQ(namesOf(rootRenamed.rootItems), (QStringList{"root-1", "proj"}));
    // The subtree of root-1 has seven ids, itself included, so cutting after seven leaves just the
    // renamed root.
    EXPECT_EQ(allIDs(rootRenamed.rootItems).mid(7), (QStringList{"proj", "proj/app", "proj/app/x.c", "proj/notes.txt"}));

    // For an id that is not in the tree just the tree is compared here, not the rest of the state.
    EXPECT_EQ(Service::applyRenamedItem(id("root-1/nope"), QStringLiteral("x"), state).rootItems, state.rootItems);
}

TEST(WorkspacePanelTreeApplyTest, RemoveTakesWholeSubtrees)
{
    WorkspacePanelState state = fixture();
    // The selection holds a removed folder, a file below that folder and a folder that stays, so
    // each outcome can be seen separately.
    state.selection.selectedIDs = ids({"root-1/src", "root-1/src/lib/util.c", "root-2/app"});
    // One call removes from both roots, and src takes lib, util.c and main.c with it.
    const WorkspacePanelState removed = Service::removeItems(ids({"root-1/src", "root-2/notes.txt"}), state);
    EXPECT_EQ(allIDs(removed.rootItems),
              (QStringList{"root-1", "root-1/docs", "root-1/README", "root-2", "root-2/app", "root-2/app/x.c"}));
    // A selected descendant stays selected although it names nothing now.
    EXPECT_EQ(idsOf(removed.selection.selectedIDs), (QStringList{"root-1/src/lib/util.c", "root-2/app"}));
    EXPECT_EQ(Service::removeItems({}, state), state);
}

TEST(WorkspacePanelTreeApplyTest, MovesRekeyAndRefuseDestinationsInsideTheMovedItems)
{
    WorkspacePanelState state = fixture();
    state.expandedIDs = ids({"root-1", "root-1/src"});

    // A folder moved together with one of its own descendants moves once.
    const WorkspacePanelState moved =
        Service::applyMovedItems(ids({"root-1/src", "root-1/src/lib/util.c"}), id("root-1/docs"), state);
    // Nothing left root-1, so it still has seven ids; util.c appears once, inside the moved
    // folder.
    EXPECT_EQ(allIDs(moved.rootItems).mid(0, 7),
              (QStringList{"root-1", "root-1/docs", "root-1/docs/src", "root-1/docs/src/lib", "root-1/docs/src/lib/util.c",
                           "root-1/docs/src/main.c", "root-1/README"}));
    // The selection becomes the new id of the moved folder. The descendant named along with it
    // moved as part of that folder and is not selected by itself.
    EXPECT_EQ(idsOf(moved.selection.selectedIDs), QStringList{"root-1/docs/src"});
    EXPECT_TRUE(moved.expandedIDs.contains(id("root-1/docs")));
    EXPECT_TRUE(moved.expandedIDs.contains(id("root-1/src"))); // not re-keyed

    // Items from several folders are sorted in among the destination's children.
    const WorkspacePanelState gathered =
        Service::applyMovedItems(ids({"root-1/README", "root-1/src/lib"}), id("root-1/src"), state);
    // Letter case is ignored first, so main.c comes before README, and the folder lib leads.
    EXPECT_EQ(namesOf(Service::findItem(id("root-1/src"), gathered.rootItems)->children),
              (QStringList{"lib", "main.c", "README"}));
    EXPECT_EQ(idsOf(gathered.selection.selectedIDs), (QStringList{"root-1/src/README", "root-1/src/lib"}));

    // Into the folder that already holds them: same ids, siblings sorted.
    WorkspacePanelState unsorted = state;
    // The children are stored out of order on purpose, so that a move into the same folder has
    // visible work to do although no id changes.
    unsorted.rootItems[1].children = {file("root-2/b"), file("root-2/a")};
    const WorkspacePanelState inPlace = Service::applyMovedItems(ids({"root-2/b"}), id("root-2"), unsorted);
    EXPECT_EQ(allIDs({inPlace.rootItems.at(1)}), (QStringList{"root-2", "root-2/a", "root-2/b"}));

    // Destinations that would leave the tree with the moved items, and destinations that are no folder.
    const char* refused[][2] = {
        {"root-1/src", "root-1/src/lib"},
        {"root-1", "root-1/src/lib"},
        {"root-1/src", "root-1/src"},
        {"root-1/src/main.c", "root-1/README"},
        {"root-1/src/main.c", "root-1/nope"},
    };
    // The whole state is compared, so a refused move must leave selection and expansion alone as
    // well as the tree. Taking src out first and then looking for src/lib would lose the entire
    // subtree.
    for (const auto& [movedID, destination] : refused) {
        EXPECT_EQ(Service::applyMovedItems(ids({movedID}), id(destination), state), state) << movedID << " into " << destination;
    }
    // With nothing to move, even the destination stays closed.
    EXPECT_EQ(Service::applyMovedItems({}, id("root-1/docs"), state), state);
}

TEST(WorkspacePanelTreeApplyTest, RefreshKeepsWhatWasLoadedBelowListedFolders)
{
    WorkspacePanelState state = fixture();
    // Folders are open at three levels, so that a refresh which dropped deeper ids from the
    // expanded set would be noticed.
    state.expandedIDs = ids({"root-1", "root-1/src", "root-1/src/lib"});
    // A fresh listing of root-1: src is still there (as a bare, unloaded folder), README is gone, new.txt is new.
    const QList<WorkspacePanelItem> listing{file("root-1/new.txt"), folder("root-1/src", {}, Load::notLoaded),
                                            folder("root-1/docs", {}, Load::notLoaded)};
    // The listing names src without children and as not loaded, yet the result must have its old
    // contents and load state, or every refresh would fold up what the user had opened.
    const WorkspacePanelState refreshed = Service::refreshChildren(id("root-1"), listing, state);
    EXPECT_EQ(allIDs(Service::findItem(id("root-1"), refreshed.rootItems)->children),
              (QStringList{"root-1/docs", "root-1/src", "root-1/src/lib", "root-1/src/lib/util.c", "root-1/src/main.c",
                           "root-1/new.txt"}));
    EXPECT_EQ(Service::findItem(id("root-1/src"), refreshed.rootItems)->folderLoadState, Load::loaded);
    // There was nothing loaded below docs to keep, so it still asks for its children when needed.
    EXPECT_EQ(Service::findItem(id("root-1/docs"), refreshed.rootItems)->folderLoadState, Load::notLoaded);
    EXPECT_EQ(refreshed.expandedIDs, state.expandedIDs);

    // A file that became a folder of the same name is not given the old item's contents.
    const WorkspacePanelState replaced =
        Service::refreshChildren(id("root-1/src"), {file("root-1/src/lib"), file("root-1/src/main.c")}, state);
    // In this listing lib, a folder in the tree, arrives as a file. The listed kind wins, and
    // util.c goes away with the old folder, since a file cannot hold children.
    EXPECT_FALSE(Service::findItem(id("root-1/src/lib"), replaced.rootItems)->isFolder());
    EXPECT_FALSE(Service::findItem(id("root-1/src/lib/util.c"), replaced.rootItems).has_value());
}

TEST(WorkspacePanelTreeApplyTest, CarryOverAndExpandAncestors)
{
    WorkspacePanelState state = fixture();
    // The id "root-1/srcx" starts with the same text as src but is not below it, so a plain prefix
    // test would change it by mistake.
    state.expandedIDs = ids({"root-1", "root-1/src", "root-1/src/lib", "root-1/srcx"});
    state.selection.selectedIDs = ids({"root-1/src/lib/util.c", "root-2/notes.txt"});
    // Renames and moves leave old ids in the expanded set; this is the call that rewrites them, in
    // the selection as well. The id itself and those below it get the new prefix, so
    // "root-1/src/lib" becomes "root-1/code/lib", and unrelated ids stay.
    const WorkspacePanelState carried = Service::carryOver(id("root-1/src"), id("root-1/code"), state);
    EXPECT_EQ(idsOf(carried.expandedIDs), (QStringList{"root-1", "root-1/code", "root-1/code/lib", "root-1/srcx"}));
    EXPECT_EQ(idsOf(carried.selection.selectedIDs), (QStringList{"root-1/code/lib/util.c", "root-2/notes.txt"}));
    // Carrying an id over to itself must lose nothing from either set.
    EXPECT_EQ(Service::carryOver(id("root-1/src"), id("root-1/src"), state), state);

    // The state has no items at all, so the ancestors come from the id's text and not from the
    // tree. The item itself is not opened, just the three folders above it.
    const WorkspacePanelState shown = Service::expandAncestors(id("root-2/app/deep/x.c"), WorkspacePanelState{});
    EXPECT_EQ(idsOf(shown.expandedIDs), (QStringList{"root-2", "root-2/app", "root-2/app/deep"}));
    // A root's id has no slash and therefore no ancestors to open.
    EXPECT_TRUE(Service::expandAncestors(id("root-2"), WorkspacePanelState{}).expandedIDs.empty());
}
