/*
 * Runs a store over real files in a temporary home folder and checks how opening, editing, saving,
 * splitting and closing reach the editor workbench of the active workspace area. A test writes a
 * file, has the store open it and waits until the workbench reports a loaded document or a load
 * error. It then works on the coordinator of the active tab and polls the disk, since saves land
 * some time after the text is set. The fixture's accessors follow whichever area is active, so a
 * test that switches areas has to take the pointers and IDs it still needs beforehand.
 */
#include "EditorUI/EditorCoordinator.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalFileSystemService.h"
#include "Kestrova/KestrovaStore.h"
#include "TerminalDomain/FileURL.h"

#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "KestrovaTestPrinters.h"

#include <gtest/gtest.h>

#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace kestrova;

namespace {

// A store over real folders and files: each area's editor workbench reads and writes them.
class KestrovaEditorWiringIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null store.
        ASSERT_TRUE(home.isValid());
        store = std::make_unique<KestrovaStore>(QUrl::fromLocalFile(home.path()), &coordinator);
    }

    // Missing parent folders are made first, so a nested name such as "src/main file.c" works. The
    // QFile closes on return, which flushes the bytes before the caller opens the path.
    QString write(const QString& relative, const QByteArray& bytes) const
    {
        const QString path = QDir(home.path()).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A file that cannot be opened reads as empty, so a poll for some expected text just keeps
    // waiting while the file is missing.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Needs at least one open area: once the last one is closed the active workbench is null and
    // must not be dereferenced.
    EditorWorkbenchStore& workbench() const { return *store->activeEditorWorkbench(); }
    // Looked up anew at each call, so the result changes with the active area and tab; null when
    // no tab is active.
    EditorCoordinator* activeCoordinator() const
    {
        const std::optional<EditorTab> tab = workbench().activeTab();
        return tab ? workbench().coordinator(*tab) : nullptr;
    }
    // Opens the file as the workspace panel does and waits for its text.
    EditorCoordinator* open(const QString& path)
    {
        store->openWorkspacePath(QUrl::fromLocalFile(path));
        const QUrl url = QUrl::fromLocalFile(path);
        // A load error ends the wait too, so a file that cannot be loaded as text does not run it
        // to its limit. Callers check which of the two happened.
        EXPECT_TRUE(kestrova::testing::waitUntil(
            [&] { return workbench().isDocumentLoaded(url) || workbench().documentLoadError(url).has_value(); }));
        return activeCoordinator();
    }

    // Members are destroyed in reverse order: the store goes first, while the coordinator it
    // points to and the folder holding its files still exist.
    QTemporaryDir home;
    KestrovaFocusCoordinator coordinator;
    std::unique_ptr<KestrovaStore> store;
};

} // namespace

TEST_F(KestrovaEditorWiringIntegrationTest, EveryAreaHasItsOwnWorkbenchUntilItCloses)
{
    ASSERT_EQ(store->editorWorkbenches().size(), 1);
    EditorWorkbenchStore* first = store->activeEditorWorkbench();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->hasOpenTabs());

    store->createWorkspaceArea();
    EditorWorkbenchStore* second = store->activeEditorWorkbench();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Workbenches are keyed by area ID, and the active one is the entry of the active area.
    EXPECT_EQ(store->editorWorkbenches().value(*store->activeWorkspaceAreaID()), second);

    // Set once on the store, the theme has to reach the workbench of the inactive area as well as
    // the active one.
    store->setEditorThemeMode(EditorThemeMode::solarizedLight);
    EXPECT_EQ(first->editorThemeMode(), EditorThemeMode::solarizedLight);
    EXPECT_EQ(second->editorThemeMode(), EditorThemeMode::solarizedLight);

    // Closing the active area hands over to the one that remains; closing that one too leaves no
    // area and so no active workbench.
    store->closeWorkspaceArea(*store->activeWorkspaceAreaID());
    EXPECT_EQ(store->editorWorkbenches().size(), 1);
    EXPECT_EQ(store->activeEditorWorkbench(), first);
    store->closeWorkspaceArea(*store->activeWorkspaceAreaID());
    EXPECT_EQ(store->activeEditorWorkbench(), nullptr);
    EXPECT_TRUE(store->editorWorkbenches().isEmpty());
}

TEST_F(KestrovaEditorWiringIntegrationTest, AnOpenedFileIsEditedAndSavedInPlaceKeepingItsLineEnds)
{
    // The space in the name has to survive the trip through a URL, and the CRLF line ends must
    // come back unchanged in the editor's text and on disk.
    const QString path = write(QStringLiteral("src/main file.c"), "int main(void)\r\n{\r\n}\r\n");
    EditorCoordinator* editor = open(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(store->activeWorkspaceArea()->isEditorAreaVisible);
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::editorPanel());
    EXPECT_EQ(editor->text(), QStringLiteral("int main(void)\r\n{\r\n}\r\n"));

    // Several quick edits: the file ends with the last one, whatever order the saves were made in.
    for (int i = 0; i < 5; ++i) {
        // The loop ends with i = 4, so "return 4;" is the text that must be on disk at last; an
        // earlier save finishing late would leave a smaller number.
        editor->setText(QStringLiteral("int main(void)\r\n{\r\n    return %1;\r\n}\r\n").arg(i));
    }
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return read(path) == "int main(void)\r\n{\r\n    return 4;\r\n}\r\n"; }));

    // A folder opens a terminal there instead.
    const qsizetype panes = store->activeWorkspaceArea()->terminalLayout.panes.size();
    store->openWorkspacePath(QUrl::fromLocalFile(QDir(home.path()).filePath(QStringLiteral("src"))));
    EXPECT_EQ(store->activeWorkspaceArea()->terminalLayout.panes.size(), panes + 1);
}

TEST_F(KestrovaEditorWiringIntegrationTest, AFileWhoseNameIsNotUTF8OpensFromTheFilesTabAndSavesIntoItself)
{
    // Two names that read alike: one holds the byte 0xFF, the other the character U+FFFD.
    const QByteArray folder = QFile::encodeName(home.path());
    // The POSIX calls take the name as raw bytes, so no conversion through QString can change it.
    // A failed ASSERT leaves only this lambda, which has to return void for that; the test itself
    // goes on.
    const auto writeBytes = [](const QByteArray& path, const QByteArray& contents) {
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::write(descriptor, contents.constData(), size_t(contents.size())), contents.size());
        ::close(descriptor);
    };
    // A missing file gives a marker instead of an empty array, so that it cannot be mistaken for a
    // file that was emptied.
    const auto readBytes = [](const QByteArray& path) {
        QByteArray contents;
        const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            return QByteArray("<missing>");
        }
        char chunk[4096];
        // read returns 0 at the end of the file and -1 on an error; either ends the loop.
        for (ssize_t count; (count = ::read(descriptor, chunk, sizeof chunk)) > 0;) {
            contents.append(chunk, count);
        }
        ::close(descriptor);
        return contents;
    };
    const QByteArray bad = folder + "/bad\xff.txt";
    // EF BF BD is U+FFFD in UTF-8, the character decoders put in place of an invalid byte.
    // Decoding the first name and encoding it again would therefore give this name, and the save
    // would land in the wrong file.
    const QByteArray lookAlike = folder + "/bad\xef\xbf\xbd.txt";
    writeBytes(bad, "kept in the byte name\n");
    writeBytes(lookAlike, "the look-alike\n");

    // The Files tab's service names the item by a URL; the application opens that URL.
    const LocalFileSystemService files(QUrl::fromLocalFile(home.path()), FileSystemNodeID{QStringLiteral("root")},
                                       LocalFileSystemService::defaultIgnoredNames(), 1000, 1000);
    std::optional<QUrl> url;
    for (const FileSystemNode& node : files.loadChildren(FileSystemNodeID{QStringLiteral("root")})) {
        // The name is turned back into bytes before comparing, because only the bytes tell the two
        // files apart.
        if (LocalFilePath::fromText(node.name).bytes() == "bad\xff.txt") {
            url = files.url(node.id);
        }
    }
    ASSERT_TRUE(url);
    // The service's URL is passed on untouched. The open() helper would build a new one from a
    // QString path, so its wait is repeated here instead.
    store->openWorkspacePath(*url);
    ASSERT_TRUE(kestrova::testing::waitUntil(
        [&] { return workbench().isDocumentLoaded(*url) || workbench().documentLoadError(*url).has_value(); }));
    EditorCoordinator* editor = activeCoordinator();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(workbench().documentLoadError(*url).has_value());
    EXPECT_EQ(editor->text(), QStringLiteral("kept in the byte name\n"));

    editor->setText(QStringLiteral("typed\n"));
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return readBytes(bad) == "typed\n"; })) << readBytes(bad).constData();
    EXPECT_EQ(readBytes(lookAlike), "the look-alike\n");
    // Nothing else was written beside them (QDir would show both names alike: count the bytes).
    QSet<QByteArray> names;
    DIR* folderEntries = ::opendir(folder.constData());
    ASSERT_NE(folderEntries, nullptr);
    // readdir promises no order and also returns "." and "..", so the names are collected in a set
    // and both dots are expected.
    while (const dirent* entry = ::readdir(folderEntries)) {
        names.insert(QByteArray(entry->d_name));
    }
    ::closedir(folderEntries);
    EXPECT_EQ(names, (QSet<QByteArray>{".", "..", "bad\xff.txt", "bad\xef\xbf\xbd.txt"}));
}

TEST_F(KestrovaEditorWiringIntegrationTest, ABinaryFileOpensReadOnlyAndIsNeverWrittenOver)
{
    // The explicit length keeps the embedded zero bytes, where a constructor without it would
    // stop. The literal spells out 19 bytes and the twentieth is its terminating zero. It is split
    // after \x7f because E is a hex digit and would join the escape.
    const QByteArray bytes("\x7f" "ELF\x02\x01\x01\x00\x00\x00garbage\xff\xfe", 20);
    const QString path = write(QStringLiteral("tool.bin"), bytes);
    EditorCoordinator* editor = open(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isEditable());
    EXPECT_TRUE(workbench().documentLoadError(QUrl::fromLocalFile(path)).has_value());
    // The area is closed and the store destroyed before the file is read back, so a save made
    // during either would show up as changed bytes.
    store->closeWorkspaceArea(*store->activeWorkspaceAreaID());
    store.reset();
    EXPECT_EQ(read(path), bytes);
}

TEST_F(KestrovaEditorWiringIntegrationTest, AFileBelongsToTheRootThatHoldsItNotToOneThatOnlySharesItsPrefix)
{
    const QString app = QDir(home.path()).filePath(QStringLiteral("a/app"));
    const QString app2 = QDir(home.path()).filePath(QStringLiteral("a/app2"));
    QDir().mkpath(app);
    QDir().mkpath(app2);
    // An area of its own, so that the home folder holding both is not one of its roots.
    store->createWorkspaceArea(QUrl::fromLocalFile(app2));
    // The terminal's folder becomes the area's second root, beside the one the area was created
    // with.
    store->openTerminalAt(QUrl::fromLocalFile(app));
    const QUuid areaID = *store->activeWorkspaceAreaID();
    const QList<QUrl> roots = store->workspaceRootsForAreaID(areaID);
    ASSERT_EQ(roots.size(), 2);

    // The path of app is also a textual prefix of everything under app2, so y.c goes to the right
    // root only if whole path components are compared. A root belongs to itself, and a file under
    // neither root falls back to the first.
    const struct {
        QString file;
        QUrl root;
    } cases[] = {
        {app + QStringLiteral("/src/x.c"), QUrl::fromLocalFile(app)},
        {app2 + QStringLiteral("/y.c"), QUrl::fromLocalFile(app2)},
        {app, QUrl::fromLocalFile(app)},
        {QStringLiteral("/elsewhere/z.c"), roots.first()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileurl::standardized(store->workspaceRootForFile(QUrl::fromLocalFile(c.file), areaID)),
                  fileurl::standardized(c.root))
            << c.file.toStdString();
    }
    // Without the area, a file belongs to its own folder.
    store->closeWorkspaceArea(areaID);
    EXPECT_EQ(store->workspaceRootForFile(QUrl::fromLocalFile(QStringLiteral("/elsewhere/z.c")), areaID),
              QUrl::fromLocalFile(QStringLiteral("/elsewhere")));
}

TEST_F(KestrovaEditorWiringIntegrationTest, ClosingTheLastTabHidesTheEditorAndFocusMovesOnOnlyInTheActiveArea)
{
    const QString path = write(QStringLiteral("notes.txt"), "notes\n");
    open(path);
    const QUuid firstArea = *store->activeWorkspaceAreaID();
    // Noted before the tab closes, because this is the pane that has to get the focus back.
    const TerminalPaneID pane = *store->activeWorkspaceArea()->terminalLayout.focusedPaneID;
    ASSERT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::editorPanel());

    store->handle(KestrovaCommand::closeActiveSurface());
    EXPECT_FALSE(workbench().hasOpenTabs());
    EXPECT_FALSE(store->activeWorkspaceArea()->isEditorAreaVisible);
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::terminalPane(pane));

    // In an area that is not the active one the editor hides and focus stays where it is.
    open(path);
    // Taken before the new area is created; from then on workbench() would return the new area's
    // one.
    EditorWorkbenchStore* firstWorkbench = store->activeEditorWorkbench();
    store->createWorkspaceArea();
    const std::optional<KestrovaFocusTarget> focusBefore = coordinator.focusedTarget();
    firstWorkbench->closeActiveTab();
    // The area is no longer active, so it is looked up by its ID.
    EXPECT_FALSE(store->workspaceAreas()[*store->indexOfArea(firstArea)].isEditorAreaVisible);
    EXPECT_EQ(coordinator.focusedTarget(), focusBefore);
}

TEST_F(KestrovaEditorWiringIntegrationTest, PaletteLocationsOpenAtTheirLineAndEditorSplitsSplitTheWorkbench)
{
    const QString path = write(QStringLiteral("lib.c"), "one\ntwo\nthree\n");
    store->handleCommandPaletteAction(CommandPaletteAction::openLocation(path, 2, 0));
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return workbench().isDocumentLoaded(QUrl::fromLocalFile(path)); }));
    EditorCoordinator* editor = activeCoordinator();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return editor->selectionRange() == EditorRange(2, 1, 2, 1); }));

    const qsizetype groups = workbench().windowState().groups.size();
    store->handle(KestrovaCommand::splitEditorRight());
    EXPECT_EQ(workbench().windowState().groups.size(), groups + 1);
    EXPECT_EQ(coordinator.focusedTarget(), KestrovaFocusTarget::editorPanel());
}

TEST_F(KestrovaEditorWiringIntegrationTest, TwoAreasEditingOneFileNeverSaveOverEachOther)
{
    const QString path = write(QStringLiteral("shared.txt"), "alpha\nbeta\n");
    EditorCoordinator* first = open(path);
    ASSERT_NE(first, nullptr);
    store->createWorkspaceArea();
    EditorCoordinator* second = open(path);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);

    first->setText(QStringLiteral("alpha ONE\nbeta\n"));
    // The second edit must come after this save has reached the disk, or there would be nothing
    // for it to overwrite.
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return read(path) == "alpha ONE\nbeta\n"; }));
    // The second area's editor still holds the text from before the first area's save: its edit
    // must not be written over that save.
    if (second->text() == QStringLiteral("alpha\nbeta\n")) {
        second->setText(QStringLiteral("alpha\nbeta TWO\n"));
    } else {
        // Here the second editor has already taken up the saved text, so an edit built on it keeps
        // ONE.
        second->setText(second->text() + QStringLiteral("TWO\n"));
    }
    // A write that must not happen gives no signal to wait for, so the event loop runs for a fixed
    // time in which a save could land.
    kestrova::testing::processEvents(std::chrono::milliseconds(1500));
    EXPECT_TRUE(read(path).contains("ONE")) << read(path).constData();
}
