// Whether a document may be edited follows where its file really is, whichever road opened it: the
// editor's own choices (opening a file, a location), an editor's jump (a definition, a reference), the
// history's steps back and forward, a reload. Links lead both ways: one inside a root can lead out of
// every root, and a root entered through a link holds the files its real folder holds.
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorEngine/DefinitionProvider.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorWorkbench/EditorWorkbenchEditablePaths.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include <unistd.h>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// Answers each request with the one location it was built with, ignoring both the request and the
// buffer. The test alone therefore decides where a jump lands, and the text of the file jumped
// from plays no part.
class FixedDefinitionProvider final : public DefinitionProvider {
public:
    explicit FixedDefinitionProvider(EditorDefinitionLocation location)
        : m_location(std::move(location))
    {
    }
    QCoro::Task<QList<EditorDefinitionLocation>> definitions(EditorDefinitionRequest, TextBuffer) override
    {
        co_return QList<EditorDefinitionLocation>{m_location};
    }

private:
    EditorDefinitionLocation m_location;
};

// A new road needs a case in roadName and in openBy, and a place in the list the first test loops
// over, which is written out by hand.
enum class Road { chosen, location, definition, reference, backAndForward };

const char* roadName(Road road)
{
    switch (road) {
    case Road::chosen:
        return "chosen";
    case Road::location:
        return "location";
    case Road::definition:
        return "definition";
    case Road::reference:
        return "reference";
    case Road::backAndForward:
        return "back and forward";
    }
    // Reached only by a value that is no enumerator. The switch has no default, so a compiler that
    // warns about unhandled enumerators can still point out a forgotten road.
    return "?";
}

// Builds a small tree of folders, files and links, and makes stores whose saves are recorded
// instead of written. Google Test constructs a new fixture for each test, so a file swapped for a
// link in one test is not seen by the next.
class WorkbenchEditablePathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_base.isValid());
        const QDir base(m_base.path());
        // mkpath creates missing parents too, so "project/sub" also makes "project".
        for (const char* folder : {"project/sub", "elsewhere"}) {
            ASSERT_TRUE(base.mkpath(QString::fromLatin1(folder)));
        }
        for (const char* name : {"project/from.txt", "project/in.txt", "project/sub/deep.txt", "elsewhere/out.txt"}) {
            write(QString::fromLatin1(name), "words\n");
        }
        // A link in the project that leads out of it, one that stays in it, and the project reached
        // through a link of its own.
        ASSERT_EQ(::symlink(path("elsewhere").toUtf8().constData(), path("project/ext").toUtf8().constData()), 0);
        ASSERT_EQ(::symlink(path("project/sub").toUtf8().constData(), path("project/alias").toUtf8().constData()), 0);
        // projlink lies beside project, not in it, so projlink/in.txt and project/in.txt are two
        // names for one file.
        ASSERT_EQ(::symlink(path("project").toUtf8().constData(), path("projlink").toUtf8().constData()), 0);
        m_roots = {QUrl::fromLocalFile(path("project"))};
    }

    // Joins text only and resolves nothing, so a link named in `relative` is still in the result.
    // The tests rely on this to hand the store a chosen name.
    QString path(const QString& relative) const { return m_base.path() + QLatin1Char('/') + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Returns void because ASSERT_TRUE needs that. A failure here leaves only this method, but
    // Google Test still skips the test body when SetUp has recorded a fatal failure.
    void write(const QString& relative, const QByteArray& bytes) const
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The callbacks capture the fixture, so a store must not outlive it; the tests keep theirs in
    // a local. Saves go to m_saved and not to disk, so the files keep the bytes SetUp gave them
    // however much the tests type.
    std::unique_ptr<EditorWorkbenchStore> makeStore()
    {
        auto store = std::make_unique<EditorWorkbenchStore>(
            std::nullopt,
            [](const QUrl& file) {
                // A file that cannot be opened loads as empty text, just as an empty file does.
                QFile in(file.toLocalFile());
                return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
            },
            [this](const QUrl&) { return std::optional<QUrl>(m_roots.value(0)); }, EditorThemeMode::dark, nullptr,
            [this](const QUrl& file, const QString& text) { m_saved.append({file, text}); });
        // One millisecond, so a pending save is long due within the 30 ms for which the tests run
        // the event loop after typing.
        store->saveDebounceNanoseconds = 1'000'000;
        // Reads m_roots at the time of the call, so a test can change the roots without building
        // the callback anew.
        store->workspaceRoots = [this] { return m_roots; };
        return store;
    }

    // Answers nullptr when no tab is active; otherwise waits for the document to load before
    // handing out its editor. A wait that runs out is recorded as a failure and the editor is
    // returned all the same, since ASSERT cannot be used in a method that returns a value.
    EditorCoordinator* activeEditor(EditorWorkbenchStore& store) const
    {
        const std::optional<EditorTab> tab = store.activeTab();
        if (!tab) {
            return nullptr;
        }
        EditorCoordinator* editor = store.coordinator(*tab);
        EXPECT_TRUE(waitUntil([&] { return store.isDocumentLoaded(tab->bufferID); }));
        return editor;
    }

    // Opens `target` the way `road` does, and answers its editor.
    EditorCoordinator* openBy(EditorWorkbenchStore& store, Road road, const QUrl& target)
    {
        // Shared by the roads that carry a range. Each file holds "words", whose five letters
        // match 6 - 1.
        const EditorRange range(1, 1, 1, 6);
        switch (road) {
        case Road::chosen:
            store.openDocument(target, std::nullopt, true);
            break;
        case Road::location:
            // Differs from the chosen road only in carrying a range.
            store.openDocument(target, range, true);
            break;
        case Road::definition:
        case Road::reference: {
            // A jump needs an editor to start from, so these roads leave from.txt open as a second
            // document beside the target.
            store.openDocument(url(QStringLiteral("project/from.txt")), std::nullopt, true);
            EditorCoordinator* from = activeEditor(store);
            if (!from) {
                return nullptr;
            }
            // Both the descriptor and the URI carry the target's name as given, links unresolved.
            // It is left to the store to find out which file and which tab that means.
            const EditorDocumentDescriptor document = EditorDocumentDescriptor::forFile(target.toLocalFile());
            const QString uri = target.toString(QUrl::FullyEncoded);
            if (road == Road::definition) {
                from->setDefinitionProvider(
                    std::make_shared<FixedDefinitionProvider>(EditorDefinitionLocation{document, range, uri}));
                // The argument does not affect the target, because the provider ignores the
                // request.
                runTask(from->requestDefinition(0));
            } else {
                from->openReferenceLocation(EditorReferenceLocation{document, range, uri});
            }
            break;
        }
        case Road::backAndForward: {
            // Opened by a jump, its tab closed, and the history's step brings it back.
            openBy(store, Road::definition, target);
            const std::optional<EditorTab> jumped = store.activeTab();
            if (!jumped) {
                return nullptr;
            }
            // Taken before the tab closes, as the active tab changes then. It may differ from
            // `target`: with projlink as root, a jump to project/in.txt is kept under
            // projlink/in.txt, and the step back goes by that name.
            const QUrl key = jumped->bufferID;
            store.closeActiveTab();
            // The last argument is false here, while the other roads pass true.
            store.openDocument(key, range, false);
            break;
        }
        }
        return activeEditor(store);
    }

    // Compares real paths because a save carries the name its tab uses: one recorded for
    // project/alias/deep.txt counts as a save into project/sub/deep.txt. Only the recorded side is
    // resolved, so the argument must already be a real path.
    bool savedInto(const QString& realPath) const
    {
        return std::any_of(m_saved.cbegin(), m_saved.cend(), [&](const auto& save) {
            return editablepaths::realPath(save.first) == realPath.toUtf8();
        });
    }

    QTemporaryDir m_base;
    QList<QUrl> m_roots;
    // Every save the store asked for, in order. It belongs to the fixture and outlives a single
    // store, so tests that use several cases clear it between them.
    QList<std::pair<QUrl, QString>> m_saved;
};

} // namespace

// Runs each road over each file with a new store, 5 x 6 = 30 cases. For example,
// project/ext/out.txt looks as if it were in the root, but ext leads to elsewhere, so it must open
// read-only while its tab keeps the name it was opened by.
TEST_F(WorkbenchEditablePathsTest, EveryRoadOpensAFileEditableExactlyWhenItReallyLiesInARoot)
{
    const struct {
        const char* name;
        QString opened;
        bool throughLinkedRoot;
        QString real;
        bool editable;
        // The name the tab shows the file under.
        QString key;
    } files[] = {
        {"inside", QStringLiteral("project/in.txt"), false, QStringLiteral("project/in.txt"), true,
         QStringLiteral("project/in.txt")},
        {"outside", QStringLiteral("elsewhere/out.txt"), false, QStringLiteral("elsewhere/out.txt"), false,
         QStringLiteral("elsewhere/out.txt")},
        {"link in the root leading out", QStringLiteral("project/ext/out.txt"), false,
         QStringLiteral("elsewhere/out.txt"), false, QStringLiteral("project/ext/out.txt")},
        {"link in the root staying in", QStringLiteral("project/alias/deep.txt"), false,
         QStringLiteral("project/sub/deep.txt"), true, QStringLiteral("project/alias/deep.txt")},
        // The root is entered through a link; a server names the file by its real path.
        {"real path below a linked root", QStringLiteral("project/in.txt"), true, QStringLiteral("project/in.txt"), true,
         QStringLiteral("projlink/in.txt")},
        {"linked root's own name", QStringLiteral("projlink/sub/deep.txt"), true, QStringLiteral("project/sub/deep.txt"),
         true, QStringLiteral("projlink/sub/deep.txt")},
    };
    for (const Road road : {Road::chosen, Road::location, Road::definition, Road::reference, Road::backAndForward}) {
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(roadName(road)) + " / " + file.name);
            m_roots = {url(file.throughLinkedRoot ? QStringLiteral("projlink") : QStringLiteral("project"))};
            // Without this, the save into project/in.txt from the "inside" row would satisfy the
            // later row that reaches the same file below the linked root.
            m_saved.clear();
            auto store = makeStore();
            EditorCoordinator* editor = openBy(*store, road, url(file.opened));
            ASSERT_NE(editor, nullptr);
            // The optional holds a tab here: activeEditor answers nullptr without one, and the
            // assertion above rules that out.
            const EditorTab tab = *store->activeTab();
            EXPECT_EQ(tab.bufferID, EditorWorkbenchStore::documentKey(url(file.key)));
            // The editor, the store and the status message each report the same decision, so all
            // three have to agree.
            EXPECT_EQ(editor->isEditable(), file.editable);
            EXPECT_EQ(store->isDocumentReadOnly(tab.bufferID), !file.editable);
            EXPECT_EQ(editor->statusMessage().has_value(), !file.editable);

            // A stray key: written only into a file the user may edit, and only there.
            editor->setText(editor->text() + QStringLiteral("stray"));
            processEvents(std::chrono::milliseconds(30));
            // Closed before the check, so that a save made on closing is counted as well as a
            // debounced one.
            store->closeActiveTab();
            EXPECT_EQ(savedInto(path(file.real)), file.editable);
            store->closeWorkbench();
        }
    }
}

// The second and third rows open the same pair of names in opposite order, so the key has to be
// the name that came first, not a preferred spelling.
TEST_F(WorkbenchEditablePathsTest, OneFileIsOneTabWhateverNameItIsReachedBy)
{
    const struct {
        const char* name;
        QString root;
        QString first;
        QString second;
    } cases[] = {
        {"linked root, then the real path", QStringLiteral("projlink"), QStringLiteral("projlink/in.txt"),
         QStringLiteral("project/in.txt")},
        {"outside through a link, then the real path", QStringLiteral("project"), QStringLiteral("project/ext/out.txt"),
         QStringLiteral("elsewhere/out.txt")},
        {"outside by the real path, then through a link", QStringLiteral("project"),
         QStringLiteral("elsewhere/out.txt"), QStringLiteral("project/ext/out.txt")},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        m_roots = {url(item.root)};
        auto store = makeStore();
        ASSERT_NE(openBy(*store, Road::chosen, url(item.first)), nullptr);
        const QUrl firstKey = store->activeTab()->bufferID;
        ASSERT_NE(openBy(*store, Road::definition, url(item.second)), nullptr);
        EXPECT_EQ(store->activeTab()->bufferID, firstKey);
        // from.txt and the one file.
        EXPECT_EQ(store->openDocumentKeys().size(), 2);
        store->closeWorkbench();
    }
}

// The permission is given once, under elsewhere/out.txt, and must then hold for
// project/ext/out.txt too, so it has to follow the real file and not the name.
TEST_F(WorkbenchEditablePathsTest, EditingAnywayStaysWithThePathAfterItsTabCloses)
{
    auto store = makeStore();
    EditorCoordinator* editor = openBy(*store, Road::definition, url(QStringLiteral("elsewhere/out.txt")));
    ASSERT_NE(editor, nullptr);
    // The file must start out read-only, or the later checks would hold without the action having
    // done anything.
    ASSERT_FALSE(editor->isEditable());
    ASSERT_TRUE(editor->statusActionHandler());
    editor->statusActionHandler()(EditorWorkbenchStore::editAnywayAction());
    EXPECT_TRUE(editor->isEditable());
    store->closeActiveTab();

    // Back, and through the link in the project: the same file, still the user's to edit.
    for (const QString& name : {QStringLiteral("elsewhere/out.txt"), QStringLiteral("project/ext/out.txt")}) {
        SCOPED_TRACE(name.toStdString());
        store->openDocument(url(name), std::nullopt, false);
        editor = activeEditor(*store);
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->isEditable());
        EXPECT_FALSE(editor->statusMessage().has_value());
        // Closing the tab each round makes the next name open the document afresh instead of
        // returning to an open editor.
        store->closeActiveTab();
    }
    store->closeWorkbench();
}

TEST_F(WorkbenchEditablePathsTest, AFileThatBecameALinkOutOfTheRootIsReadOnlyOnceReadAgain)
{
    auto store = makeStore();
    EditorCoordinator* editor = openBy(*store, Road::chosen, url(QStringLiteral("project/in.txt")));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isEditable());

    // The name has to be free first, since symlink fails when its path already exists.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("project/in.txt"))));
    ASSERT_EQ(::symlink(path(QStringLiteral("elsewhere/out.txt")).toUtf8().constData(),
                        path(QStringLiteral("project/in.txt")).toUtf8().constData()),
              0);
    store->reloadDocumentFromDisk(url(QStringLiteral("project/in.txt")));
    // Checked with no wait, so the reload must have settled editability by the time it returns,
    // and on the editor already open.
    EXPECT_FALSE(editor->isEditable());
    EXPECT_TRUE(store->isDocumentReadOnly(url(QStringLiteral("project/in.txt"))));

    m_saved.clear();
    editor->setText(editor->text() + QStringLiteral("stray"));
    processEvents(std::chrono::milliseconds(30));
    store->closeActiveTab();
    // Stricter than savedInto: no save may be recorded under any name.
    EXPECT_TRUE(m_saved.isEmpty());
    store->closeWorkbench();
}

TEST(EditablePathsTest, RealPathsResolveLinksAndNamesNotYetThere)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // The expected values are built on the canonical path, so a link in the temporary folder's own
    // path cannot make them differ from the resolved ones.
    const QByteArray root = QDir(base.path()).canonicalPath().toUtf8();
    ASSERT_TRUE(QDir(base.path()).mkpath(QStringLiteral("real/inner")));
    ASSERT_EQ(::symlink((root + "/real").constData(), (root + "/link").constData()), 0);
    ASSERT_EQ(::symlink((root + "/missing").constData(), (root + "/dangling").constData()), 0);

    // Missing parts are kept as written behind the part that resolves: in
    // /link/gone/deeper/new.txt only /link exists and becomes /real, giving
    // /real/gone/deeper/new.txt. A relative path has no answer at all.
    const struct {
        QByteArray path;
        std::optional<QByteArray> real;
    } cases[] = {
        {root + "/link/inner", root + "/real/inner"},
        {root + "/link/inner/new.txt", root + "/real/inner/new.txt"},
        {root + "/link/../real", root + "/real"},
        // A dangling link is not followed to where it would point.
        {root + "/dangling", root + "/dangling"},
        // A folder not there (yet) lies below the nearest folder above it that is, and a folder that
        // became a link naming nothing yet lies where that link leads.
        {root + "/nowhere/new.txt", root + "/nowhere/new.txt"},
        {root + "/link/gone/deeper/new.txt", root + "/real/gone/deeper/new.txt"},
        {root + "/dangling/new.txt", root + "/missing/new.txt"},
        {root + "/dangling/deeper/new.txt", root + "/missing/deeper/new.txt"},
        {"relative/path", std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path.toStdString());
        EXPECT_EQ(editablepaths::realPath(item.path), item.real);
    }

    // Containment goes by whole path components: a folder is within itself, a trailing slash
    // changes nothing, and "/ab" is not within "/a" although it starts with the same characters.
    // "/" already ends in a slash, so it is a case of its own.
    EXPECT_TRUE(editablepaths::isWithin("/a/b", "/a"));
    EXPECT_TRUE(editablepaths::isWithin("/a", "/a/"));
    EXPECT_FALSE(editablepaths::isWithin("/ab", "/a"));
    EXPECT_TRUE(editablepaths::isWithin("/anything", "/"));
}
