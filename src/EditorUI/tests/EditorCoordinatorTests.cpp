/*
 * Checks the coordinator's document side: what construction sets up, how edits and replacements
 * move the counters, and how gutter items, breakpoints, undo steps and diagnostics behave. The
 * tests feed in whole texts and compare the text, the session, the text processor and the recorded
 * changes, which have to agree after an edit. Three counters run through them: the content
 * revision follows the text, the render revision also follows changes in display state, and the
 * document version restarts at zero when a document is replaced.
 */
#include "EditorCoordinatorTestSupport.h"

#include "EditorUI/ClassicEditorTheme.h"
#include "EditorUI/EditorSystemColorScheme.h"
#include "EditorUI/PaletteEditorTheme.h"

using namespace kestrova;
using namespace kestrova::coordinator_testing;
using namespace std::chrono_literals;

namespace {

// Returns the same items whatever range is asked for and counts the queries, so a test can tell a
// contributor that was never asked from one whose items were dropped afterwards.
class FixedGutterContributor final : public GutterContributor {
public:
    FixedGutterContributor(QString id, QList<GutterItem> items) : m_id(std::move(id)), m_items(std::move(items)) { }

    mutable int calls = 0;

    QString id() const override { return m_id; }
    qint64 priority() const override { return 0; }
    QList<GutterItem> items(const TextBuffer&, const FileEditorState&, const EditorLineRange&) const override
    {
        ++calls;
        return m_items;
    }

private:
    QString m_id;
    QList<GutterItem> m_items;
};

// Items made here differ in id, the kind derived from it, and priority. Their order in the result
// can therefore come just from priority and from the contributor they belong to.
GutterItem gutterItem(const QString& id, qint64 priority)
{
    return GutterItem(id, 1, EditorGutterLane::glyphMargin, GutterItem::Kind::custom(id), priority, std::nullopt);
}

} // namespace

TEST(EditorCoordinatorTest, ConstructionStartsEmptyAndCounted)
{
    // Stays in scope for the whole test, so the theme check below does not depend on the scheme of
    // the machine running it.
    const EditorSystemColorScheme::Override desktop(ShellColorScheme::light);
    const EditorCoordinator coordinator(QStringLiteral("let a = 1\n"), descriptor(), EditorThemeMode::system, false,
                                        [](const EditorHostCommand&) { });
    EXPECT_EQ(coordinator.text(), QStringLiteral("let a = 1\n"));
    EXPECT_EQ(coordinator.buffer().storage(), coordinator.text());
    EXPECT_EQ(coordinator.textProcessor()->buffer().storage(), coordinator.text());
    EXPECT_EQ(coordinator.documentVersion(), 0);
    EXPECT_EQ(coordinator.contentRevision(), 0);
    EXPECT_EQ(coordinator.renderRevision(), 0);
    EXPECT_FALSE(coordinator.isEditable());
    EXPECT_EQ(coordinator.lineLayoutMode(), EditorLineLayoutMode::horizontalScroll);
    EXPECT_EQ(coordinator.completionSourceStatus(), EditorCompletionSourceStatus::disabled());
    EXPECT_FALSE(coordinator.completionState().isActive());
    EXPECT_EQ(coordinator.referencesState(), EditorReferencesState::initial());
    EXPECT_EQ(coordinator.viewState(), EditorViewState());
    EXPECT_EQ(coordinator.automaticCompletionDelay(), 150ms);
    EXPECT_EQ(coordinator.indentationPolicy().options().indentUnit, QStringLiteral("    "));
    EXPECT_EQ(coordinator.documentSession().selection(), EditorSelection(0, 0));
    EXPECT_EQ(coordinator.documentSession().mode(), EditorMode::insert);
    // `system` without a scheme follows the desktop.
    EXPECT_NE(dynamic_cast<const GitHubLightEditorTheme*>(&coordinator.theme()), nullptr);
    const QString focusID = coordinator.localFocusTargetID().rawValue;
    EXPECT_TRUE(focusID.startsWith(QStringLiteral("editor.local.")));
    // The prefix is 13 characters long, which leaves 36 for the part that differs between
    // coordinators.
    EXPECT_EQ(focusID.size(), 13 + 36);
    // Upper-casing the whole ID and then restoring the prefix must give the same string back, so
    // the unique part contains no lower-case letters.
    EXPECT_EQ(focusID, focusID.toUpper().replace(QStringLiteral("EDITOR.LOCAL."), QStringLiteral("editor.local.")));
    const EditorCoordinator other(QString(), descriptor(), EditorThemeMode::dark, true,
                                  [](const EditorHostCommand&) { });
    EXPECT_NE(other.localFocusTargetID(), coordinator.localFocusTargetID());
}

TEST(EditorCoordinatorTest, TypingRunsTheChangeFlowOnce)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("ab"), recorded, EditorLanguageIdentifier::plaintext);
    int announcements = 0;
    QString textWhenAnnounced;
    QObject::connect(coordinator.get(), &EditorCoordinator::willChange, [&] {
        // The text is kept from the first announcement alone; a later one in the same flow must
        // not overwrite it with a text that has already changed.
        if (announcements++ == 0) {
            textWhenAnnounced = coordinator->text();
        }
    });

    coordinator->setText(QStringLiteral("abc"));
    // The number of announcements is left open; what matters is that there is one before the text
    // changes.
    EXPECT_GE(announcements, 1);
    // Observers hear of the change before it happens.
    EXPECT_EQ(textWhenAnnounced, QStringLiteral("ab"));
    EXPECT_EQ(coordinator->contentRevision(), 1);
    EXPECT_EQ(coordinator->renderRevision(), 1);
    EXPECT_EQ(coordinator->documentVersion(), 1);
    EXPECT_EQ(coordinator->textProcessor()->buffer().storage(), QStringLiteral("abc"));
    ASSERT_EQ(recorded.changes.size(), 1);
    // setText takes the whole text, but the recorded change holds just the difference: going from
    // "ab" to "abc" inserts "c".
    EXPECT_EQ(recorded.changes[0].first.textChange.insertedText, QStringLiteral("c"));
    EXPECT_EQ(recorded.changes[0].second, QStringLiteral("abc"));

    // The same text again is no change.
    coordinator->setText(QStringLiteral("abc"));
    EXPECT_EQ(coordinator->contentRevision(), 1);
    EXPECT_EQ(recorded.changes.size(), 1);
    // A canonically equivalent spelling is: the session must hold the units the view holds.
    coordinator->setText(QStringLiteral("e\u0301"));
    coordinator->setText(QStringLiteral("\u00e9"));
    // The first spelling is two UTF-16 units and the second is one, yet Unicode treats them as
    // equivalent. Reaching 3 shows that both calls counted as edits, so texts are compared unit by
    // unit.
    EXPECT_EQ(coordinator->contentRevision(), 3);
    EXPECT_EQ(coordinator->renderRevision(), 3);
    EXPECT_EQ(coordinator->documentVersion(), 3);
    ASSERT_EQ(recorded.changes.size(), 3);
    EXPECT_EQ(coordinator->buffer().storage(), QStringLiteral("\u00e9"));
    // Had the session kept the two-unit spelling, its length would be 2 against 1 here, and
    // offsets coming from the view would point at the wrong place.
    EXPECT_EQ(coordinator->buffer().utf16Length(), coordinator->text().size());
}

TEST(EditorCoordinatorTest, ReplacingTheDocumentRestartsTheSession)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("one\ntwo\n"), recorded);
    coordinator->setText(QStringLiteral("one\ntwo\nthree"));
    coordinator->toggleBreakpoint(2);
    // Read after the edit and the breakpoint, because both move the counters; the checks below
    // then measure the replacement alone.
    const qint64 contentBefore = coordinator->contentRevision();
    const qint64 renderBefore = coordinator->renderRevision();
    const int changesBefore = int(recorded.changes.size());

    // The same text the editor shows, with a selection reaching past its end.
    coordinator->replaceDocument(QStringLiteral("one\ntwo\nthree"),
                                 descriptor(EditorLanguageIdentifier::python, "b.py"), EditorRange(2, 2, 40, 100));
    // Unlike setText, a replacement counts as new content even when the text is identical.
    EXPECT_EQ(coordinator->contentRevision(), contentBefore + 1);
    EXPECT_EQ(coordinator->renderRevision(), renderBefore + 1);
    EXPECT_EQ(coordinator->documentVersion(), 0);
    EXPECT_FALSE(coordinator->documentSession().canUndo());
    // A replacement does not go through the document change handler, so whoever follows the
    // changes does not see it as an edit.
    EXPECT_EQ(recorded.changes.size(), changesBefore);
    EXPECT_EQ(coordinator->document().language, EditorLanguageIdentifier::python);
    EXPECT_EQ(coordinator->documentSession().document().displayName, QStringLiteral("b.py"));
    // Breakpoints belong to the editor state and survive the replacement, while the undo history
    // does not.
    EXPECT_TRUE(coordinator->state().breakpoints.contains(2));

    // Line 2, column 2 is offset 5; the end is capped at the end of the text (13).
    const EditorSelection expected(5, 8);
    EXPECT_EQ(coordinator->requestedSelection(), expected);
    EXPECT_EQ(coordinator->documentSession().selection(), expected);
    // No events have been processed since the replacement, so this report was made during the call
    // itself.
    ASSERT_EQ(recorded.viewStates.size(), 1);
    EXPECT_EQ(recorded.viewStates[0], (EditorViewState{expected, 0.0, 0.0}));
    EXPECT_EQ(coordinator->viewState(), recorded.viewStates[0]);

    // Without a range the selection is the start; the next edit counts from version 0.
    coordinator->replaceDocument(QStringLiteral("x"), descriptor(), std::nullopt);
    EXPECT_EQ(coordinator->requestedSelection(), EditorSelection(0, 0));
    EXPECT_EQ(coordinator->textProcessor()->buffer().storage(), QStringLiteral("x"));
    coordinator->setText(QStringLiteral("xy"));
    EXPECT_EQ(coordinator->documentVersion(), 1);
    // The change made after the replacement starts from version 0 and leads to 1, with no trace of
    // the earlier document's versions.
    EXPECT_EQ(recorded.changes.last().first.beforeVersion, 0);
}

TEST(EditorCoordinatorTest, GutterItemsInContributorThenPriorityOrder)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("a\nb\n"), recorded);
    auto first = std::make_shared<FixedGutterContributor>(
        "first", QList<GutterItem>{gutterItem("first-low", 1), gutterItem("first-high", 5)});
    auto second = std::make_shared<FixedGutterContributor>(
        "second", QList<GutterItem>{gutterItem("second-high", 5), gutterItem("second-top", 9)});
    auto folding = std::make_shared<FixedGutterContributor>("folding", QList<GutterItem>{gutterItem("fold", 7)});
    coordinator->setGutterContributors({first, second, folding});
    EXPECT_EQ(coordinator->renderRevision(), 1);
    // Setting the list it already has still asks for a new rendering; the coordinator does not
    // compare the contributors.
    coordinator->setGutterContributors(coordinator->gutterContributors());
    EXPECT_EQ(coordinator->renderRevision(), 2);

    const auto ids = [](const QList<GutterItem>& items) {
        QStringList result;
        for (const GutterItem& entry : items) {
            result.append(entry.id);
        }
        return result;
    };
    // Higher priority comes first: 9, 5, 5, 1. The two items with priority 5 keep the order of
    // their contributors, so "first-high" precedes "second-high" although both were listed second
    // or first within their own contributor.
    EXPECT_EQ(ids(coordinator->gutterItems(EditorLineRange(1, 2), false)),
              (QStringList{"second-top", "first-high", "second-high", "first-low"}));
    // With false the folding contributor is not even asked, rather than being asked and then
    // filtered out.
    EXPECT_EQ(folding->calls, 0);
    // With true its item takes its place by priority, 7 falling between 9 and 5.
    EXPECT_EQ(ids(coordinator->gutterItems(EditorLineRange(1, 2), true)),
              (QStringList{"second-top", "fold", "first-high", "second-high", "first-low"}));
    EXPECT_EQ(folding->calls, 1);
}

TEST(EditorCoordinatorTest, BreakpointsFoldsAndEditability)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("a\nb\n"), recorded);
    // These calls return the render revision after the change, which is why the expected values
    // run 1, 2, 3, 4 through the test.
    EXPECT_EQ(coordinator->toggleBreakpoint(2), 1);
    EXPECT_EQ(coordinator->toggleFold(1), 2);
    EXPECT_TRUE(coordinator->state().breakpoints.contains(2));
    EXPECT_TRUE(coordinator->state().isFolded(1));
    EXPECT_EQ(coordinator->toggleBreakpoint(2), 3);
    EXPECT_FALSE(coordinator->state().breakpoints.contains(2));
    EXPECT_EQ(coordinator->setEditorState(FileEditorState()), 4);
    EXPECT_FALSE(coordinator->state().isFolded(1));
    // Breakpoints and folds change what is drawn, not the text.
    EXPECT_EQ(coordinator->contentRevision(), 0);

    coordinator->setEditable(false);
    EXPECT_FALSE(coordinator->isEditable());
    coordinator->setDocument(descriptor(EditorLanguageIdentifier::python, "c.py"));
    EXPECT_EQ(coordinator->documentSession().document().language, EditorLanguageIdentifier::python);
    // Still 4: neither the change of editability nor the new descriptor counted as a rendering
    // change.
    EXPECT_EQ(coordinator->renderRevision(), 4);
    EXPECT_FALSE(coordinator->isLargeFile(1'048'576, 20'000, 80));
    // The two calls differ in the middle argument alone, so lowering that one limit to 1 is enough
    // to make this four-character text count as large.
    EXPECT_TRUE(coordinator->isLargeFile(1'048'576, 1, 80));
}

// Keys typed at one place within the grouping interval make one undo step in the document's history,
// when the view passes the selection each edit left; a line break starts a new step.
TEST(EditorCoordinatorTest, TypingAtOnePlaceGroupsIntoOneUndoStep)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(u"ab"_qs, recorded, EditorLanguageIdentifier::plaintext);
    // Puts the caret between "a" and "b"; the loop reads it back from the session.
    coordinator->updateSelection(1, 0);
    QString text = u"ab"_qs;
    for (const QString& typed : {u"x"_qs, u"y"_qs, u"z"_qs}) {
        const qint64 caret = coordinator->documentSession().selection().location;
        text.insert(caret, typed);
        // The caret handed in here is where the next round inserts. It goes 1, 2, 3 and ends at 4,
        // giving "axyzb"; without it the keys would not follow one another.
        coordinator->setText(text, EditorSelection(caret + 1, 0));
    }
    EXPECT_EQ(coordinator->documentSession().undoManager().undoCount(), 1);
    text.insert(4, u'\n');
    coordinator->setText(text, EditorSelection(5, 0));
    text.insert(5, u'w');
    coordinator->setText(text, EditorSelection(6, 0));
    // One step for "xyz", one for the line break at offset 4, and one for the "w" typed after it.
    EXPECT_EQ(coordinator->documentSession().undoManager().undoCount(), 3);
    EXPECT_EQ(coordinator->documentSession().selection(), EditorSelection(6, 0));
}

// A server's diagnostics computed for an older version of the text land where their words are now:
// moved through the edits made since, dropped where an edit went through them, and not shown at all
// when those edits are no longer known.
TEST(EditorCoordinatorTest, DiagnosticsOfAnOlderVersionAreMovedThroughTheEditsSince)
{
    const QString initial = QStringLiteral("alpha\nbeta gamma\ndelta\n");
    // Lines and columns count from 1 and the end column is exclusive: "gamma" fills columns 6 to
    // 10 of "beta gamma", so the range ends at 11.
    const QList<EditorDecorationEngine::Diagnostic> computed{
        {EditorRange(2, 6, 2, 11), EditorDecorationSeverity::error, QStringLiteral("gamma")}};
    // A missing expected range means the mark is dropped. An insertion inside the word stretches
    // it, so "gaXmma" ends at 12 instead of 11. The text "betma" lacks "a gam", a removal that
    // crosses the start of the word, so that mark goes.
    const struct {
        const char* name;
        QStringList edits; // each text in turn
        std::optional<EditorRange> expected;
    } cases[] = {
        {"no edit since", {}, EditorRange(2, 6, 2, 11)},
        {"three lines added at the top", {QStringLiteral("1\n2\n3\n") + initial}, EditorRange(5, 6, 5, 11)},
        {"a word typed before it", {QStringLiteral("alpha\nbeta big gamma\ndelta\n")}, EditorRange(2, 10, 2, 15)},
        {"its line joined to the one above", {QStringLiteral("alphabeta gamma\ndelta\n")}, EditorRange(1, 11, 1, 16)},
        {"an edit after it", {QStringLiteral("alpha\nbeta gamma\ndelta!\n")}, EditorRange(2, 6, 2, 11)},
        {"a line added, then a word typed before it",
         {QStringLiteral("top\n") + initial, QStringLiteral("top\nalpha\nbeta, gamma\ndelta\n")},
         EditorRange(3, 7, 3, 12)},
        {"a letter typed inside it", {QStringLiteral("alpha\nbeta gaXmma\ndelta\n")}, EditorRange(2, 6, 2, 12)},
        {"an edit through its start", {QStringLiteral("alpha\nbetma\ndelta\n")}, std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        Recorded recorded;
        auto coordinator = makeCoordinator(initial, recorded, EditorLanguageIdentifier::plaintext);
        // Taken before the edits, so the diagnostics handed over below are as many versions old as
        // the case has edits.
        const qint64 computedFor = coordinator->documentVersion();
        for (const QString& text : item.edits) {
            coordinator->setText(text);
        }
        coordinator->setDiagnostics(computed, computedFor);
        if (item.expected) {
            ASSERT_EQ(coordinator->diagnosticDecorations().size(), 1);
            EXPECT_EQ(coordinator->diagnosticDecorations().constFirst().range, *item.expected);
        } else {
            EXPECT_TRUE(coordinator->diagnosticDecorations().isEmpty());
        }
    }

    // More edits since than are remembered: the marks already shown stay (moved with the text) until
    // diagnostics of a known version come.
    Recorded recorded;
    auto coordinator = makeCoordinator(initial, recorded, EditorLanguageIdentifier::plaintext);
    const qint64 old = coordinator->documentVersion();
    coordinator->setText(QStringLiteral("x\n") + initial);
    coordinator->setDiagnostics({{EditorRange(3, 6, 3, 11), EditorDecorationSeverity::warning, QStringLiteral("now")}},
                                coordinator->documentVersion());
    QString text = QStringLiteral("x\n") + initial;
    for (qsizetype edit = 0; edit < EditorCoordinator::kRememberedDiagnosticEdits; ++edit) {
        text += QLatin1Char('z');
        coordinator->setText(text);
    }
    coordinator->setDiagnostics(computed, old);
    ASSERT_EQ(coordinator->diagnosticDecorations().size(), 1);
    // The message tells the two sets apart: "gamma" here would mean that the outdated diagnostics
    // had replaced the newer ones.
    EXPECT_EQ(coordinator->diagnosticDecorations().constFirst().message, QStringLiteral("now"));
    EXPECT_EQ(coordinator->diagnosticDecorations().constFirst().range, EditorRange(3, 6, 3, 11));
}
