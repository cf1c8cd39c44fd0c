/*
 * Checks how a comparison of two texts becomes a read-only tab in a workbench store. Hunks are
 * rendered to one plain text, the comparison's id gives the URL under which the store finds the
 * document and its tab, and each newly shown location goes to the navigation handler. The store
 * tests share a factory that records saves and locations in lists owned by the test. The last test
 * feeds the same path from a real git diff instead of hand-built hunks.
 */
#include "EditorWorkbench/EditorWorkbenchComparisonTextRenderer.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorUI/EditorCoordinator.h"
#include "GitEditorIntegration/GitDiffComparisonAdapter.h"
#include "GitInfrastructure/LocalGitService.h"
#include "TestSupport/GitFixtureRepository.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// Each line gets a fresh random id and no line numbers, so two lines with equal text still differ
// in id. Tests that compare whole documents therefore compare with the very object they passed in,
// not with one rebuilt from the same text.
EditorComparisonLine line(EditorComparisonLineKind kind, const QString& text)
{
    return EditorComparisonLine(QUuid::createUuid().toString(), kind, std::nullopt, std::nullopt, text);
}

// The id alone decides which comparison this is: two calls with the same id and different hunks
// stand for one comparison whose content changed. The title is derived from it, so "cmp 1" gives
// "Title of cmp 1".
EditorComparisonDocument comparison(const QString& id, QList<EditorComparisonHunk> hunks)
{
    return EditorComparisonDocument(id, QStringLiteral("Title of ") + id, EditorComparisonSide(), EditorComparisonSide(),
                                    std::move(hunks));
}

// The store's callbacks keep the two raw pointers, so both lists must outlive the store. Callers
// declare them before it, which makes them be destroyed after it.
std::unique_ptr<EditorWorkbenchStore> makeStore(QList<QString>* saved, QList<NavigationLocation>* locations,
                                                std::optional<EditorWindowState> initial = std::nullopt)
{
    auto store = std::make_unique<EditorWorkbenchStore>(
        std::move(initial), [](const QUrl&) { return QString(); }, [](const QUrl&) { return std::optional<QUrl>(); },
        EditorThemeMode::light, nullptr, [saved](const QUrl&, const QString& text) { saved->append(text); });
    // One millisecond, so that a save which should not happen would show up within a short wait.
    store->saveDebounceNanoseconds = 1'000'000;
    store->navigationHandler = [locations](const NavigationLocation& location) { locations->append(location); };
    return store;
}

} // namespace

// Context, deletion and insertion lines get a space, a minus or a plus in front; metadata lines go
// in as they are. Line ends stand only between lines, also between one hunk's last line and the
// next hunk's header, so a document without hunks gives an empty text.
TEST(WorkbenchComparisonTextTest, RendersHunkHeadersAndPrefixedLinesJoinedWithoutAFinalLineEnd)
{
    const EditorComparisonHunk first(QStringLiteral("h1"), QStringLiteral("H"), EditorLineRange(1, 2), EditorLineRange(1, 2),
                                     {line(EditorComparisonLineKind::context, QStringLiteral("x")),
                                      line(EditorComparisonLineKind::deletion, QStringLiteral("y")),
                                      line(EditorComparisonLineKind::insertion, QStringLiteral("z")),
                                      line(EditorComparisonLineKind::metadata, QStringLiteral("\\ No newline"))});
    // A hunk without lines still contributes its header, and as the second hunk it shows the join
    // between hunks.
    const EditorComparisonHunk bare(QStringLiteral("h2"), QStringLiteral("@@ -9 +9 @@"), EditorLineRange(9, 9),
                                    EditorLineRange(9, 9), {});
    const struct {
        EditorComparisonDocument document;
        QString expected;
    } cases[] = {
        {comparison(QStringLiteral("empty"), {}), QString()},
        {comparison(QStringLiteral("one"), {first}), QStringLiteral("H\n x\n-y\n+z\n\\ No newline")},
        {comparison(QStringLiteral("two"), {first, bare}), QStringLiteral("H\n x\n-y\n+z\n\\ No newline\n@@ -9 +9 @@")},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(EditorWorkbenchComparisonTextRenderer::render(entry.document), entry.expected)
            << entry.document.id.toStdString();
    }
}

// A slash in the id stays a path separator, while a space becomes %20. Percent, question mark and
// hash must be encoded too: left bare, the last two would begin a query or a fragment and cut the
// id short.
TEST(WorkbenchComparisonTest, URLsEncodeTheIdAsAPathAndLocationsNameTheComparison)
{
    const QUrl url = EditorWorkbenchStore::comparisonURL(comparison(QStringLiteral("a b/c"), {}));
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), QStringLiteral("editor-workbench-diff://comparison/a%20b/c"));
    EXPECT_EQ(EditorWorkbenchStore::comparisonURL(comparison(QStringLiteral("50%?#"), {})).toString(QUrl::FullyEncoded),
              QStringLiteral("editor-workbench-diff://comparison/50%25%3F%23"));

    const NavigationLocation location =
        EditorWorkbenchStore::comparisonLocation(comparison(QStringLiteral("a b/c"), {}), url);
    // The location's id and subtitle carry the id unencoded; only the target uses the encoded URL.
    EXPECT_EQ(location.id.rawValue, QStringLiteral("diff:a b/c"));
    EXPECT_EQ(location.kind, NavigationLocationKind::gitDiff);
    EXPECT_EQ(location.title, QStringLiteral("Title of a b/c"));
    EXPECT_EQ(location.subtitle, QStringLiteral("a b/c"));
    EXPECT_EQ(location.target, NavigationTarget::virtualDocument(QStringLiteral("editor-workbench-diff://comparison/a%20b/c")));
    EXPECT_FALSE(location.selection.has_value());
}

TEST(WorkbenchComparisonTest, OpensOnePreviewTabPerComparisonThatTakesNoTyping)
{
    QList<QString> saved;
    QList<NavigationLocation> locations;
    auto store = makeStore(&saved, &locations);
    const EditorComparisonHunk hunk(QStringLiteral("h"), QStringLiteral("H"), EditorLineRange(1, 1), EditorLineRange(1, 1),
                                    {line(EditorComparisonLineKind::insertion, QStringLiteral("new"))});
    const EditorComparisonDocument document = comparison(QStringLiteral("cmp 1"), {hunk});

    store->openComparison(document, true);
    store->openComparison(document, true);
    const EditorGroup group = *store->windowState().focusedGroup();
    ASSERT_EQ(group.tabs.size(), 1);
    // A copy, so it can still be used to ask about the comparison after the tab is closed.
    const EditorTab tab = group.tabs.constFirst();
    EXPECT_TRUE(tab.isPreview);
    EXPECT_EQ(tab.title, QStringLiteral("Title of cmp 1"));
    EXPECT_EQ(store->comparisonDocument(tab), document);
    // The second opening is the same place: the host heard of it once.
    ASSERT_EQ(locations.size(), 1);
    EXPECT_EQ(locations.constFirst().kind, NavigationLocationKind::gitDiff);
    // A comparison is not counted among the open documents, even while its tab is showing.
    EXPECT_TRUE(store->openDocumentKeys().isEmpty());

    EditorCoordinator* coordinator = store->coordinator(tab);
    EXPECT_EQ(coordinator->text(), QStringLiteral("H\n+new"));
    // A rendering of two sides: typing into it would be thrown away, so it takes none.
    EXPECT_FALSE(coordinator->isEditable());
    EXPECT_EQ(coordinator->document().language, EditorLanguageIdentifier::plaintext);
    EXPECT_EQ(coordinator->document().displayName, QStringLiteral("Title of cmp 1"));
    // Thirty times the one millisecond save delay set in makeStore, so a save caused by opening
    // would have been recorded by now.
    processEvents(std::chrono::milliseconds(30));
    EXPECT_TRUE(saved.isEmpty());

    // Opened again while its tab is open (the diff changed meanwhile): the tab shows the new text.
    const EditorComparisonHunk longer(QStringLiteral("h"), QStringLiteral("H"), EditorLineRange(1, 1),
                                      EditorLineRange(1, 2),
                                      {line(EditorComparisonLineKind::insertion, QStringLiteral("new")),
                                       line(EditorComparisonLineKind::insertion, QStringLiteral("newer"))});
    // Same id as before, hence the same URL, but one more inserted line.
    const EditorComparisonDocument updated = comparison(QStringLiteral("cmp 1"), {longer});
    store->openComparison(updated, true);
    // The same coordinator object must stay: the text is replaced inside it, so a pointer taken
    // earlier remains good.
    EXPECT_EQ(store->coordinator(tab), coordinator);
    EXPECT_EQ(coordinator->text(), QStringLiteral("H\n+new\n+newer"));
    EXPECT_FALSE(coordinator->isEditable());
    EXPECT_EQ(store->comparisonDocument(tab), updated);
    ASSERT_EQ(store->windowState().focusedGroup()->tabs.size(), 1);

    // Re-selecting the tab reports the comparison again only when it is not the last location heard.
    store->selectTab(tab.id, *store->windowState().focusedGroupID);
    // Still one after three openings and a selection: the opening with changed text was not
    // reported as a new place either.
    EXPECT_EQ(locations.size(), 1);

    store->closeTab(tab.id, *store->windowState().focusedGroupID);
    // Closing the tab also drops the stored document, so the lookup finds nothing for the copied
    // tab.
    EXPECT_FALSE(store->comparisonDocument(tab).has_value());
    EXPECT_TRUE(store->openDocumentKeys().isEmpty());

    // Opened again, it is rendered afresh from the new document.
    const EditorComparisonDocument changed = comparison(QStringLiteral("cmp 1"), {});
    // Without hunks the rendering is empty, so any text left over from the closed tab would show.
    store->openComparison(changed, false);
    EXPECT_EQ(store->coordinator(*store->activeTab())->text(), QString());
}

TEST(WorkbenchComparisonTest, WithoutAnyGroupTheComparisonIsKeptButNoTabOpens)
{
    QList<QString> saved;
    QList<NavigationLocation> locations;
    // A decoded state may name a layout leaf whose group it does not hold.
    EditorWindowState empty;
    auto store = makeStore(&saved, &locations, empty);
    const EditorComparisonDocument document = comparison(QStringLiteral("x"), {});
    store->openComparison(document, true);
    EXPECT_FALSE(store->hasOpenTabs());
    EXPECT_TRUE(locations.isEmpty());
    // No tab was opened, so one is made by hand. Its random id and empty title match nothing in
    // the store; the document is found through the URL.
    const EditorTab tab(QUuid::createUuid(), EditorWorkbenchStore::comparisonURL(document), QString(), false, true, false);
    EXPECT_EQ(store->comparisonDocument(tab), document);
}

namespace {

// A real repository, git run without the system's or the user's configuration (the service under
// test too).
class WorkbenchComparisonGitIntegrationTest : public ::testing::Test {
protected:
    // The repository must be declared before the environment, which is built from it and, as the
    // later member, is destroyed first.
    GitFixtureRepository m_repository;
    ScopedGitEnvironment m_gitEnvironment{m_repository};
};

} // namespace

TEST_F(WorkbenchComparisonGitIntegrationTest, ShowsTheWorkingTreeChangesAgainstTheCommittedTextAsAComparisonTab)
{
    m_repository.write(QStringLiteral("it's a file.txt"), "one\ntwo\nthree\n");
    m_repository.commitAll(QStringLiteral("first"));
    // Two changes in one: the second line is replaced, and the last line loses its line end. Git
    // counts the latter as a change to "three", which is why "+three" is expected below although
    // its letters are the same.
    m_repository.write(QStringLiteral("it's a file.txt"), "one\n2\nthree");

    LocalGitService service(QUrl::fromLocalFile(m_repository.root()));
    // Unstaged compares the working tree with the index, which still equals the commit because
    // nothing was staged since.
    const GitDiffSnapshot snapshot = runTask(service.diff(GitDiffScope::unstaged()));
    const QList<EditorComparisonDocument> documents =
        GitDiffComparisonAdapter::makeComparisons(snapshot, GitDiffScope::unstaged());
    ASSERT_EQ(documents.size(), 1);

    QList<QString> saved;
    QList<NavigationLocation> locations;
    auto store = makeStore(&saved, &locations);
    store->openComparison(documents.constFirst(), true);
    const EditorTab tab = *store->activeTab();
    const QString text = store->coordinator(tab)->text();

    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    // Three lines on each side give "-1,3 +1,3". Only the start is compared, since git may add
    // context text after the second "@@".
    EXPECT_TRUE(lines.constFirst().startsWith(QStringLiteral("@@ -1,3 +1,3 @@"))) << text.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral(" one"))) << text.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("-two"))) << text.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("+2"))) << text.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("+three"))) << text.toStdString();
    EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
    ASSERT_EQ(locations.size(), 1);
    EXPECT_EQ(locations.constFirst().id.rawValue, QStringLiteral("diff:") + documents.constFirst().id);
}
