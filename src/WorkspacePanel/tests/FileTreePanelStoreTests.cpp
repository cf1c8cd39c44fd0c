/*
 * Checks how the tree store turns gestures into state changes and commands. Each test builds a
 * fresh store over a small fixed tree, with a command bus whose handler only appends to a list.
 * Nothing answers the commands, so a folder whose loading was asked for stays in the loading state
 * until a test replaces it. Tests compare the recorded commands and the state, often clearing the
 * list between steps so that each assertion covers one gesture.
 */
#include "WorkspacePanel/FileTreePanelStore.h"

#include "WorkspacePanelDomain/WorkspacePanelTreeService.h"

#include "TestSupport/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace kestrova;

namespace {

using Command = WorkspacePanelCommand;
using Kind = WorkspacePanelItemKind;
using Load = WorkspacePanelFolderLoadState;
using Tree = WorkspacePanelTreeService;

WorkspacePanelItemID id(const char* text)
{
    return {QString::fromUtf8(text)};
}

WorkspacePanelItemIDSet ids(std::initializer_list<const char*> texts)
{
    WorkspacePanelItemIDSet set;
    for (const char* text : texts) {
        set.insert(id(text));
    }
    return set;
}

// The name is the part after the last slash: "root-a/sub/c.txt" is named "c.txt". Without a slash
// lastIndexOf gives -1, so the cut starts at 0 and the whole id is the name.
WorkspacePanelItem file(const char* itemID)
{
    const QString raw = QString::fromUtf8(itemID);
    return WorkspacePanelItem({raw}, raw.mid(raw.lastIndexOf(QLatin1Char('/')) + 1), Kind::file);
}

// The load state is given separately from the children, so a test can tell a loaded empty folder
// from one that was never read.
WorkspacePanelItem folder(const char* itemID, Load load, QList<WorkspacePanelItem> children = {})
{
    const QString raw = QString::fromUtf8(itemID);
    const QString name = raw.contains(QLatin1Char('/')) ? raw.mid(raw.lastIndexOf(QLatin1Char('/')) + 1) : raw;
    return WorkspacePanelItem({raw}, name, Kind::folder, std::move(children), std::nullopt, load);
}

// root-a (expanded, loaded): lib/ (never read), sub/ (loaded, holding c.txt), b.txt
// root-b: never read
QList<WorkspacePanelItem> sampleRoots()
{
    return {folder("root-a", Load::loaded,
                   {folder("root-a/lib", Load::notLoaded),
                    folder("root-a/sub", Load::loaded, {file("root-a/sub/c.txt")}), file("root-a/b.txt")}),
            folder("root-b", Load::notLoaded)};
}

// The members are built in the order they stand: the list, the bus that writes to it, then the
// store that uses the bus. The bus handler holds this fixture's address, so a fixture must not be
// copied or moved.
struct StoreFixture {
    std::vector<Command> sent;
    std::shared_ptr<WorkspacePanelCommandBus> bus =
        std::make_shared<WorkspacePanelCommandBus>([this](const Command& command) { sent.push_back(command); });
    FileTreePanelStore store;

    explicit StoreFixture(WorkspacePanelState state = initialState())
        : store(std::move(state), bus)
    {
    }

    // With only root-a open the visible rows are root-a, lib, sub, b.txt and root-b. c.txt stays
    // hidden, since sub is closed.
    static WorkspacePanelState initialState()
    {
        WorkspacePanelState state;
        state.rootItems = sampleRoots();
        state.expandedIDs = ids({"root-a"});
        return state;
    }

    // The lookup is dereferenced unchecked, so the id must name an item that is in the tree.
    Load loadState(const char* itemID) const { return Tree::findItem(id(itemID), store.state().rootItems)->folderLoadState; }
};

// Finds a row among the visible ones only, so an item inside a closed folder counts as missing.
// The failure is recorded without stopping the test, which goes on with an empty row.
WorkspacePanelVisibleItem rowOf(const FileTreePanelStore& store, const char* itemID)
{
    for (const WorkspacePanelVisibleItem& row : store.visibleItems()) {
        if (row.id() == id(itemID)) {
            return row;
        }
    }
    ADD_FAILURE() << "no row " << itemID;
    return {};
}

TEST(FileTreePanelStore, activateOpensFilesAndExpandsFoldersLoadingThemOnlyOnce)
{
    StoreFixture f;
    f.store.activate(rowOf(f.store, "root-a/b.txt"));
    EXPECT_EQ(f.store.state().selection.selectedIDs, ids({"root-a/b.txt"}));
    // Activating a file sets the selection in the state but sends only the open command, with no
    // separate select command.
    EXPECT_EQ(f.sent, std::vector<Command>{Command::openItem(id("root-a/b.txt"))});

    f.sent.clear();
    f.store.activate(rowOf(f.store, "root-a/lib"));
    EXPECT_TRUE(f.store.state().expandedIDs.contains(id("root-a/lib")));
    // The store marks the folder as loading itself, before any answer. That mark is what stops the
    // toggles below from asking again.
    EXPECT_EQ(f.loadState("root-a/lib"), Load::loading);
    EXPECT_EQ(f.sent, std::vector<Command>{Command::loadChildren(id("root-a/lib"))});

    // Collapsing sends nothing, and a folder already loading is not asked for again.
    f.sent.clear();
    // The first toggle closes lib and the second opens it again while its load is still pending.
    f.store.toggleExpansion(id("root-a/lib"));
    f.store.toggleExpansion(id("root-a/lib"));
    EXPECT_TRUE(f.store.state().expandedIDs.contains(id("root-a/lib")));
    // sub is already loaded, so opening it needs no command.
    f.store.toggleExpansion(id("root-a/sub"));
    EXPECT_TRUE(f.sent.empty());

    // The right arrow on a closed, never-read folder loads it; on a file it sends nothing.
    f.store.select(id("root-b"));
    // Selecting root-b sends a command of its own, which must not count towards the arrow key's.
    f.sent.clear();
    f.store.expandOrCollapseSelection(true);
    EXPECT_EQ(f.sent, std::vector<Command>{Command::loadChildren(id("root-b"))});

    // A draft row is not activated.
    f.store.beginCreateFile(id("root-a/sub"));
    // The snapshot is taken after the draft has begun, so the comparison covers the activation
    // alone.
    const WorkspacePanelState before = f.store.state();
    f.sent.clear();
    f.store.activate(rowOf(f.store, "root-a/sub/.__draft-file"));
    EXPECT_EQ(f.store.state(), before);
    EXPECT_TRUE(f.sent.empty());
}

// New items go into the selected folder, or into the folder of a selected file. With nothing
// selected, or an id that is not in the tree, the first root is used.
TEST(FileTreePanelStore, creationParentFollowsTheSelection)
{
    struct Case {
        std::optional<const char*> selected;
        std::optional<const char*> parent;
    };
    const Case cases[] = {
        {std::nullopt, "root-a"},
        {"root-a/sub", "root-a/sub"},
        {"root-a/sub/c.txt", "root-a/sub"},
        {"root-gone/x", "root-a"},
    };
    for (const Case& c : cases) {
        StoreFixture f;
        if (c.selected) {
            // The selection is placed directly in the state, which also allows an id the tree does
            // not hold, such as root-gone/x.
            f.store.setState(Tree::select(id(*c.selected), f.store.state()));
        }
        const auto expected = c.parent ? std::optional(id(*c.parent)) : std::nullopt;
        EXPECT_EQ(f.store.creationParentID(), expected) << (c.selected ? *c.selected : "nothing");
    }

    // A file at root level has no folder to create in, and no fallback is taken.
    WorkspacePanelState flat;
    flat.rootItems = {file("root-f"), folder("root-g", Load::loaded)};
    StoreFixture f(flat);
    f.store.setState(Tree::select(id("root-f"), f.store.state()));
    // root-f exists but has no parent folder. The result is empty even though root-g could take a
    // new file, so beginning a draft without naming a folder changes nothing.
    EXPECT_EQ(f.store.creationParentID(), std::nullopt);
    const WorkspacePanelState before = f.store.state();
    f.store.beginCreateFile();
    EXPECT_EQ(f.store.state(), before);
}

TEST(FileTreePanelStore, aDraftInAFolderNeverReadLoadsItOnce)
{
    StoreFixture f;
    f.store.beginCreateFolder(id("root-a/lib"));
    // The draft row's id is the folder's id plus a fixed last part, here "/.__draft-folder".
    EXPECT_EQ(f.store.state().selection.editingID, id("root-a/lib/.__draft-folder"));
    EXPECT_TRUE(f.store.state().expandedIDs.contains(id("root-a/lib")));
    EXPECT_EQ(f.loadState("root-a/lib"), Load::loading);
    EXPECT_EQ(f.sent, std::vector<Command>{Command::loadChildren(id("root-a/lib"))});

    // Cancelling leaves the folder loading, not empty for good; a second draft does not load again.
    f.store.cancelDraft();
    // lib is still loading from the first draft, and sub was loaded from the start, so neither of
    // these drafts adds a command to the one already sent.
    f.store.beginCreateFile(id("root-a/lib"));
    f.store.beginCreateFile(id("root-a/sub"));
    EXPECT_EQ(f.sent.size(), 1u);
}

TEST(FileTreePanelStore, commitDraftSendsOnlyUsableChangesAndAlwaysEndsTheDraft)
{
    // One way of opening a draft, the text typed into it and the command expected on commit; an
    // empty expectation means nothing may be sent.
    struct Case {
        const char* label;
        std::function<void(FileTreePanelStore&)> begin;
        const char* typed;
        std::optional<Command> expected;
    };
    const auto createFile = [](FileTreePanelStore& s) { s.beginCreateFile(id("root-a/sub")); };
    const auto rename = [](FileTreePanelStore& s) { s.beginRename(id("root-a/b.txt")); };
    // Names are trimmed at both ends, line breaks included: " notes.md " becomes "notes.md". A
    // name that is blank after trimming, or the same as the old one, is not sent.
    const Case cases[] = {
        {"new file", createFile, " notes.md ", Command::createFile(id("root-a/sub"), QStringLiteral("notes.md"))},
        {"blank name", createFile, "   ", std::nullopt},
        {"rename", rename, "  c.txt\n", Command::renameItem(id("root-a/b.txt"), QStringLiteral("c.txt"))},
        {"same name", rename, "b.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        StoreFixture f;
        c.begin(f.store);
        f.store.updateDraftName(QString::fromUtf8(c.typed));
        // Read after the draft has begun, because beginning one may move the selection; only the
        // commit is required to leave it alone.
        const auto selectedBefore = f.store.state().selection.selectedIDs;
        f.store.commitDraft();
        EXPECT_FALSE(f.store.state().inlineEdit.has_value()) << c.label;
        EXPECT_FALSE(f.store.state().selection.editingID.has_value()) << c.label;
        EXPECT_EQ(f.store.state().selection.selectedIDs, selectedBefore) << c.label;
        // An empty list is expected for the unusable names, so a stray command fails the case just
        // as a wrong one does.
        const std::vector<Command> expected = c.expected ? std::vector<Command>{*c.expected} : std::vector<Command>{};
        EXPECT_EQ(f.sent, expected) << c.label;
    }

    // Return commits the open draft even when the selection points elsewhere.
    StoreFixture f;
    f.store.beginCreateFile(id("root-a/sub"));
    f.store.updateDraftName(QStringLiteral("x.c"));
    WorkspacePanelState elsewhere = f.store.state();
    // The selection is moved to b.txt while the draft in sub stays open. An openItem for b.txt
    // would show that the selection had won over the draft.
    elsewhere.selection.selectedIDs = ids({"root-a/b.txt"});
    f.store.setState(elsewhere);
    f.store.activateSelection();
    EXPECT_EQ(f.sent, std::vector<Command>{Command::createFile(id("root-a/sub"), QStringLiteral("x.c"))});
}

TEST(FileTreePanelStore, deleteSendsOnlyRowsOfTheTreeAndNeverARootFolder)
{
    // The ids asked to be deleted and the ids that may reach the command; no value means that no
    // command is sent.
    struct Case {
        const char* label;
        WorkspacePanelItemIDSet selected;
        std::optional<WorkspacePanelItemIDSet> deleted;
    };
    // In the mixed case the draft row, the root and the id missing from the tree are dropped and
    // b.txt remains. In the nested case both the folder and the file inside it are sent; the child
    // is not folded into its parent.
    const Case cases[] = {
        {"mixed", ids({"root-a/sub/.__draft-file", "root-a", "root-a/gone.txt", "root-a/b.txt"}), ids({"root-a/b.txt"})},
        {"draft and root", ids({"root-a/sub/.__draft-file", "root-b"}), std::nullopt},
        {"nested item", ids({"root-a/sub/c.txt", "root-a/sub"}), ids({"root-a/sub/c.txt", "root-a/sub"})},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        StoreFixture f;
        WorkspacePanelState state = f.store.state();
        state.selection.selectedIDs = c.selected;
        f.store.setState(state);
        // Deleting the selection and deleting named items must filter alike. The recorded command
        // removes nothing from the tree, so the second call meets the same rows and sends the same
        // command again.
        f.store.deleteSelection();
        f.store.deleteItems(c.selected);
        const std::vector<Command> expected =
            c.deleted ? std::vector<Command>{Command::deleteItems(*c.deleted), Command::deleteItems(*c.deleted)}
                      : std::vector<Command>{};
        EXPECT_EQ(f.sent, expected) << c.label;
    }
}

TEST(FileTreePanelStore, dragLifecycle)
{
    // An accepted drop sends the move and ends the drag.
    {
        StoreFixture f;
        f.store.beginDrag(ids({"root-a/b.txt"}));
        // The preview needs the drag begun above; it records the row hovered over and whether a
        // drop there would be valid.
        f.store.previewMove(id("root-a/sub"));
        ASSERT_TRUE(f.store.state().dropPreview.has_value());
        EXPECT_TRUE(f.store.state().dropPreview->isValid);
        // Leaving another row keeps the preview; leaving the previewed one withdraws it.
        f.store.cancelMovePreview(id("root-a/lib"));
        EXPECT_TRUE(f.store.state().dropPreview.has_value());
        f.store.cancelMovePreview(id("root-a/sub"));
        EXPECT_FALSE(f.store.state().dropPreview.has_value());
        f.store.previewMove(id("root-a/sub"));
        EXPECT_TRUE(f.store.commitMove(id("root-a/sub")));
        EXPECT_EQ(f.sent, std::vector<Command>{Command::moveItems(ids({"root-a/b.txt"}), id("root-a/sub"))});
        // The dragged ids are gone after the commit, so the same drag cannot be dropped twice.
        EXPECT_TRUE(f.store.activeDraggedItemIDs().empty());
        EXPECT_FALSE(f.store.state().dropPreview.has_value());
    }
    // Refused drops consume the drag and send nothing.
    struct Refused {
        const char* label;
        std::optional<WorkspacePanelItemIDSet> dragged;
        const char* destination;
    };
    // Each destination is a folder that exists, so the refusal comes from what is dragged or from
    // how it relates to the destination, not from a missing target.
    const Refused refused[] = {
        {"no drag", std::nullopt, "root-a/sub"},
        {"draft row", ids({"root-a/sub/.__draft-file"}), "root-a/lib"},
        {"root folder", ids({"root-a"}), "root-b"},
        {"across roots", ids({"root-a/b.txt"}), "root-b"},
        {"into itself", ids({"root-a/sub"}), "root-a/sub"},
    };
    for (const Refused& r : refused) {
        StoreFixture f;
        // Opens a real draft so that the dragged draft row is one the tree shows.
        f.store.beginCreateFile(id("root-a/sub"));
        f.sent.clear();
        if (r.dragged) {
            f.store.beginDrag(*r.dragged);
            f.store.previewMove(id(r.destination));
            // The store may give no preview at all or an invalid one; only a valid one is wrong
            // here.
            if (f.store.state().dropPreview) {
                EXPECT_FALSE(f.store.state().dropPreview->isValid) << r.label;
            }
        }
        // commitMove checks the move again for itself and does not depend on the preview having
        // been shown.
        EXPECT_FALSE(f.store.commitMove(id(r.destination))) << r.label;
        EXPECT_TRUE(f.sent.empty()) << r.label;
        EXPECT_TRUE(f.store.activeDraggedItemIDs().empty()) << r.label;
        EXPECT_FALSE(f.store.state().dropPreview.has_value()) << r.label;
    }
    // Without a drag a preview changes nothing.
    StoreFixture f;
    const WorkspacePanelState before = f.store.state();
    f.store.previewMove(id("root-a/sub"));
    EXPECT_EQ(f.store.state(), before);
}

TEST(FileTreePanelStore, moveSelectionSendsOnlyWhenTheSelectionChanges)
{
    StoreFixture f;
    f.store.moveSelection(1);
    ASSERT_EQ(f.sent.size(), 1u);
    const auto first = f.store.state().selection.selectedIDs;
    f.sent.clear();
    // A step of 100 is far more than the five rows, so the selection stops at the last one,
    // root-b.
    f.store.moveSelection(100);
    EXPECT_EQ(f.store.state().selection.selectedIDs, ids({"root-b"}));
    EXPECT_EQ(f.sent, std::vector<Command>{Command::selectItem(id("root-b"))});
    f.sent.clear();
    // Already on the last row, a further step changes nothing and sends nothing.
    f.store.moveSelection(1);
    EXPECT_TRUE(f.sent.empty());
    EXPECT_FALSE(first.empty());
}

TEST(FileTreePanelStore, replaceRootsKeepsOnlyWhatStillExists)
{
    StoreFixture f;
    WorkspacePanelState state = f.store.state();
    // Both folders are marked open so that the replacement has one id to keep and one to drop.
    state.expandedIDs = ids({"root-a", "root-a/sub"});
    f.store.setState(state);
    f.store.beginRename(id("root-a/b.txt"));
    f.store.updateDraftName(QStringLiteral("d.txt"));

    // sub vanished, b.txt is still there: its rename survives.
    f.store.replaceRoots({folder("root-a", Load::loaded, {file("root-a/b.txt")}), folder("root-b", Load::notLoaded)});
    EXPECT_EQ(f.store.state().expandedIDs, ids({"root-a"}));
    EXPECT_EQ(f.store.state().selection.editingID, id("root-a/b.txt"));
    ASSERT_TRUE(f.store.state().inlineEdit.has_value());

    // A create draft never survives.
    f.store.beginCreateFile(id("root-a"));
    // The new roots still hold root-a, the draft's folder, yet the draft goes: its row exists only
    // in the store and not in the replaced tree.
    f.store.replaceRoots({folder("root-a", Load::loaded, {file("root-a/b.txt")})});
    EXPECT_FALSE(f.store.state().inlineEdit.has_value());
    EXPECT_FALSE(f.store.state().selection.editingID.has_value());
    EXPECT_TRUE(f.store.state().selection.selectedIDs.empty());
    EXPECT_TRUE(f.sent.empty());

    // A folder given back unread while still open shows empty; the first toggle closes it, the next loads.
    f.store.replaceRoots({folder("root-a", Load::notLoaded)});
    // Nothing is selected at this point, so the arrow has no folder to act on. root-a is still in
    // the expanded set, which is why the first toggle below closes it.
    f.store.expandOrCollapseSelection(true);
    EXPECT_TRUE(f.sent.empty());
    f.store.toggleExpansion(id("root-a"));
    EXPECT_TRUE(f.sent.empty());
    f.store.toggleExpansion(id("root-a"));
    EXPECT_EQ(f.sent, std::vector<Command>{Command::loadChildren(id("root-a"))});
}

TEST(FileTreePanelStore, notifiesOnlyOnRealChanges)
{
    StoreFixture f;
    int changes = 0;
    QObject::connect(&f.store, &FileTreePanelStore::changed, [&] { ++changes; });
    // With no draft open and no drag begun, these two calls leave the state as it was and must not
    // signal.
    f.store.cancelDraft();
    f.store.previewMove(id("root-a/sub"));
    EXPECT_EQ(changes, 0);
    f.store.select(id("root-a/b.txt"));
    f.store.select(id("root-a/b.txt"));
    // The second select of the same row signals nothing, since the state is equal, but its command
    // is still sent: one change, two commands. moveSelection differs here and sends only when the
    // selection moves.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f.sent.size(), 2u);
}

// These commands are applied straight to the tree in memory and are not passed to the bus, which
// is why the list is still empty at the end.
TEST(FileTreePanelStore, applyCommandLocallyChangesTheTreeInMemory)
{
    StoreFixture f;
    // The new item's id is the folder's id, a slash and the name, and the item becomes the
    // selection.
    f.store.applyCommandLocally(Command::createFile(id("root-a/sub"), QStringLiteral("new.c")));
    EXPECT_TRUE(Tree::findItem(id("root-a/sub/new.c"), f.store.state().rootItems).has_value());
    EXPECT_EQ(f.store.state().selection.selectedIDs, ids({"root-a/sub/new.c"}));
    f.store.applyCommandLocally(Command::moveItems(ids({"root-a/b.txt"}), id("root-a/sub")));
    EXPECT_TRUE(Tree::findItem(id("root-a/sub/b.txt"), f.store.state().rootItems).has_value());
    // The move gave b.txt a new id under sub, so the rename must use that id and no longer
    // root-a/b.txt.
    f.store.applyCommandLocally(Command::renameItem(id("root-a/sub/b.txt"), QStringLiteral("z.txt")));
    f.store.applyCommandLocally(Command::deleteItems(ids({"root-a/sub/new.c"})));
    QStringList names;
    const auto sub = Tree::findItem(id("root-a/sub"), f.store.state().rootItems);
    ASSERT_TRUE(sub.has_value());
    for (const auto& child : sub->children) {
        names << child.name;
    }
    // What is left shows all four steps: c.txt was there before, new.c was created and deleted,
    // and b.txt was moved in and renamed to z.txt.
    EXPECT_EQ(names, (QStringList{QStringLiteral("c.txt"), QStringLiteral("z.txt")}));
    const WorkspacePanelState before = f.store.state();
    // Opening a file has no effect on the tree, so applying it leaves the state equal.
    f.store.applyCommandLocally(Command::openItem(id("root-a/sub/c.txt")));
    EXPECT_EQ(f.store.state(), before);
    EXPECT_TRUE(f.sent.empty());
}

} // namespace
