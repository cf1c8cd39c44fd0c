#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/EditorSystemColorScheme.h"
#include "EditorUI/PaletteEditorTheme.h"

#include "TestSupport/TestSupport.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

EditorDocumentDescriptor descriptor(EditorLanguageIdentifier language = EditorLanguageIdentifier::typescript,
                                    const QString& name = QStringLiteral("main.ts"))
{
    return EditorDocumentDescriptor(EditorDocumentID(QStringLiteral("file:///work/") + name), name, language);
}

CompletionItem item(const QString& label)
{
    CompletionItem result;
    result.id = label;
    result.label = label;
    result.insertText = label;
    return result;
}

// Records every request; answers after an optional delay.
class FakeCompletionProvider final : public CompletionProvider {
public:
    QList<CompletionRequest> requests;
    QList<CompletionItem> answer;
    std::chrono::milliseconds delay{0};

    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest request, TextBuffer) override
    {
        requests.append(request);
        const QList<CompletionItem> result = answer;
        if (delay > 0ms) {
            co_await QCoro::sleepFor(delay);
        }
        co_return result;
    }
};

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

GutterItem gutterItem(const QString& id, qint64 priority)
{
    return GutterItem(id, 1, EditorGutterLane::glyphMargin, GutterItem::Kind::custom(id), priority, std::nullopt);
}

struct Recorded {
    QList<std::pair<EditorDocumentSessionChange, QString>> changes;
    QList<EditorViewState> viewStates;
};

std::unique_ptr<EditorCoordinator> makeCoordinator(
    const QString& text, Recorded& recorded, EditorLanguageIdentifier language = EditorLanguageIdentifier::typescript)
{
    auto coordinator = std::make_unique<EditorCoordinator>(text, descriptor(language), EditorThemeMode::dark, true,
                                                           [](const EditorHostCommand&) { });
    coordinator->setDocumentChangeHandler(
        [&recorded](const EditorDocumentSessionChange& change, const QString& newText) {
            recorded.changes.append({change, newText});
        });
    coordinator->setViewStateChangeHandler(
        [&recorded](const EditorViewState& viewState) { recorded.viewStates.append(viewState); });
    return coordinator;
}

} // namespace

TEST(EditorCoordinatorTest, ConstructionStartsEmptyAndCounted)
{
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
    EXPECT_EQ(focusID.size(), 13 + 36);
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
        if (announcements++ == 0) {
            textWhenAnnounced = coordinator->text();
        }
    });

    coordinator->setText(QStringLiteral("abc"));
    EXPECT_GE(announcements, 1);
    // Observers hear of the change before it happens.
    EXPECT_EQ(textWhenAnnounced, QStringLiteral("ab"));
    EXPECT_EQ(coordinator->contentRevision(), 1);
    EXPECT_EQ(coordinator->renderRevision(), 1);
    EXPECT_EQ(coordinator->documentVersion(), 1);
    EXPECT_EQ(coordinator->textProcessor()->buffer().storage(), QStringLiteral("abc"));
    ASSERT_EQ(recorded.changes.size(), 1);
    EXPECT_EQ(recorded.changes[0].first.textChange.insertedText, QStringLiteral("c"));
    EXPECT_EQ(recorded.changes[0].second, QStringLiteral("abc"));

    // The same text again (also as a canonically equivalent spelling) is no change.
    coordinator->setText(QStringLiteral("abc"));
    coordinator->setText(QStringLiteral("e\u0301"));
    coordinator->setText(QStringLiteral("\u00e9"));
    EXPECT_EQ(coordinator->contentRevision(), 2);
    EXPECT_EQ(coordinator->renderRevision(), 2);
    EXPECT_EQ(coordinator->documentVersion(), 2);
    EXPECT_EQ(recorded.changes.size(), 2);
}

TEST(EditorCoordinatorTest, TriggerCharacterAsksTheProviderOnceAfterTheDelay)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("obj"), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    provider->answer = {item(QStringLiteral("field")), item(QStringLiteral("fill"))};
    coordinator->setCompletionProvider(provider, EditorCompletionSourceStatus::languageServer("tsserver", true));
    coordinator->setAutomaticCompletionDelay(100ms);

    // Two triggers in a row: the second replaces the first while it waits.
    coordinator->setText(QStringLiteral("obj."));
    coordinator->setText(QStringLiteral("obj.f"));
    EXPECT_TRUE(provider->requests.isEmpty());
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return coordinator->completionState().isActive(); }));
    // The burst asked once, for the last trigger.
    ASSERT_EQ(provider->requests.size(), 1);
    EXPECT_EQ(provider->requests[0].position, EditorPosition(1, 6));
    EXPECT_EQ(provider->requests[0].triggerKind, CompletionTriggerKind::triggerCharacter);
    EXPECT_EQ(provider->requests[0].triggerCharacter, QStringLiteral("f"));
    EXPECT_EQ(coordinator->completionState().items().size(), 2);

    // Typing on refilters the open list without asking again; the coordinator's own write neither
    // refilters nor triggers.
    coordinator->setAutomaticCompletionDelay(10s);
    coordinator->setTextWithoutAutomaticCompletion(QStringLiteral("obj.fie"));
    EXPECT_EQ(coordinator->completionState().visibleItems().size(), 2);
    coordinator->setText(QStringLiteral("obj.fiel"));
    EXPECT_EQ(coordinator->completionState().visibleItems().size(), 1);
    EXPECT_EQ(provider->requests.size(), 1);
    // A caret beyond the list's identifier closes it.
    coordinator->refilterCompletion(100);
    EXPECT_FALSE(coordinator->completionState().isActive());
}

TEST(EditorCoordinatorTest, SuppressedUnchangedWriteKeepsTheFlagForTheNextChange)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("obj"), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);
    coordinator->setAutomaticCompletionDelay(1ms);

    coordinator->setTextWithoutAutomaticCompletion(QStringLiteral("obj"));
    EXPECT_TRUE(recorded.changes.isEmpty());
    coordinator->setText(QStringLiteral("obj."));
    EXPECT_EQ(recorded.changes.size(), 1);
    kestrova::testing::processEvents(30ms);
    EXPECT_TRUE(provider->requests.isEmpty());

    // The flag was used up: the next trigger schedules again.
    coordinator->setText(QStringLiteral("obj.x"));
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return provider->requests.size() == 1; }));
}

TEST(EditorCoordinatorTest, ProviderStatusAndParkedRequests)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("a"), recorded);
    coordinator->setAutomaticCompletionDelay(1ms);
    coordinator->setCompletionSourceStatus(EditorCompletionSourceStatus::languageServer("tsserver", false));
    coordinator->setText(QStringLiteral("a."));
    coordinator->setText(QStringLiteral("a.b"));
    EXPECT_TRUE(coordinator->hasPendingCompletionRequest());

    auto provider = std::make_shared<FakeCompletionProvider>();
    coordinator->setCompletionProvider(provider, EditorCompletionSourceStatus::languageServer("tsserver", true));
    EXPECT_FALSE(coordinator->hasPendingCompletionRequest());
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return provider->requests.size() == 1; }));
    kestrova::testing::processEvents(20ms);
    ASSERT_EQ(provider->requests.size(), 1);
    EXPECT_EQ(provider->requests[0].triggerCharacter, QStringLiteral("b"));
    EXPECT_EQ(coordinator->textProcessor()->completionProvider(), provider);

    coordinator->setCompletionProvider(provider, std::nullopt);
    EXPECT_EQ(coordinator->completionSourceStatus(), EditorCompletionSourceStatus::staticProvider("Completions"));
    EXPECT_EQ(coordinator->completionSourceStatus().title(), QStringLiteral("Completions"));

    // Removing the provider drops a parked request.
    coordinator->setCompletionProvider(nullptr, EditorCompletionSourceStatus::languageServer("tsserver", false));
    coordinator->setText(QStringLiteral("a.b."));
    EXPECT_TRUE(coordinator->hasPendingCompletionRequest());
    coordinator->setCompletionProvider(nullptr, std::nullopt);
    EXPECT_FALSE(coordinator->hasPendingCompletionRequest());
    EXPECT_EQ(coordinator->completionSourceStatus().title(), QStringLiteral("Completion off"));
    EXPECT_EQ(coordinator->textProcessor()->completionProvider(), nullptr);
}

TEST(EditorCoordinatorTest, ReplacingTheDocumentRestartsTheSession)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("one\ntwo\n"), recorded);
    coordinator->setText(QStringLiteral("one\ntwo\nthree"));
    coordinator->toggleBreakpoint(2);
    const qint64 contentBefore = coordinator->contentRevision();
    const qint64 renderBefore = coordinator->renderRevision();
    const int changesBefore = int(recorded.changes.size());

    // The same text the editor shows, with a selection reaching past its end.
    coordinator->replaceDocument(QStringLiteral("one\ntwo\nthree"),
                                 descriptor(EditorLanguageIdentifier::python, "b.py"), EditorRange(2, 2, 40, 100));
    EXPECT_EQ(coordinator->contentRevision(), contentBefore + 1);
    EXPECT_EQ(coordinator->renderRevision(), renderBefore + 1);
    EXPECT_EQ(coordinator->documentVersion(), 0);
    EXPECT_FALSE(coordinator->documentSession().canUndo());
    EXPECT_EQ(recorded.changes.size(), changesBefore);
    EXPECT_EQ(coordinator->document().language, EditorLanguageIdentifier::python);
    EXPECT_EQ(coordinator->documentSession().document().displayName, QStringLiteral("b.py"));
    EXPECT_TRUE(coordinator->state().breakpoints.contains(2));

    // Line 2, column 2 is offset 5; the end is capped at the end of the text (13).
    const EditorSelection expected(5, 8);
    EXPECT_EQ(coordinator->requestedSelection(), expected);
    EXPECT_EQ(coordinator->documentSession().selection(), expected);
    ASSERT_EQ(recorded.viewStates.size(), 1);
    EXPECT_EQ(recorded.viewStates[0], (EditorViewState{expected, 0.0, 0.0}));
    EXPECT_EQ(coordinator->viewState(), recorded.viewStates[0]);

    // Without a range the selection is the start; the next edit counts from version 0.
    coordinator->replaceDocument(QStringLiteral("x"), descriptor(), std::nullopt);
    EXPECT_EQ(coordinator->requestedSelection(), EditorSelection(0, 0));
    EXPECT_EQ(coordinator->textProcessor()->buffer().storage(), QStringLiteral("x"));
    coordinator->setText(QStringLiteral("xy"));
    EXPECT_EQ(coordinator->documentVersion(), 1);
    EXPECT_EQ(recorded.changes.last().first.beforeVersion, 0);
}

TEST(EditorCoordinatorTest, AnswerArrivingAfterReplacementIsDropped)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("obj"), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    provider->answer = {item(QStringLiteral("field"))};
    provider->delay = 30ms;
    coordinator->setCompletionProvider(provider, std::nullopt);

    auto request = coordinator->requestCompletion(100, CompletionTriggerKind::invoked, std::nullopt);
    ASSERT_EQ(provider->requests.size(), 1);
    // An offset past the end asks at the end of the text.
    EXPECT_EQ(provider->requests[0].position, EditorPosition(1, 4));
    coordinator->replaceDocument(QStringLiteral("obj"), descriptor(), std::nullopt);
    kestrova::testing::runTask(std::move(request));
    EXPECT_FALSE(coordinator->completionState().isActive());

    // A request left alone opens the list.
    kestrova::testing::runTask(coordinator->requestCompletion(3, CompletionTriggerKind::invoked, std::nullopt));
    EXPECT_TRUE(coordinator->completionState().isActive());
}

TEST(EditorCoordinatorTest, DestroyedWhileAnsweringTouchesNothing)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("obj"), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    provider->answer = {item(QStringLiteral("field"))};
    provider->delay = 20ms;
    coordinator->setCompletionProvider(provider, std::nullopt);
    coordinator->setAutomaticCompletionDelay(1ms);
    auto request = coordinator->requestCompletion(3, CompletionTriggerKind::invoked, std::nullopt);
    coordinator->setText(QStringLiteral("obj."));
    coordinator.reset();
    kestrova::testing::runTask(std::move(request));
    kestrova::testing::processEvents(30ms);
    EXPECT_EQ(provider->requests.size(), 1);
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
    coordinator->setGutterContributors(coordinator->gutterContributors());
    EXPECT_EQ(coordinator->renderRevision(), 2);

    const auto ids = [](const QList<GutterItem>& items) {
        QStringList result;
        for (const GutterItem& entry : items) {
            result.append(entry.id);
        }
        return result;
    };
    EXPECT_EQ(ids(coordinator->gutterItems(EditorLineRange(1, 2), false)),
              (QStringList{"second-top", "first-high", "second-high", "first-low"}));
    EXPECT_EQ(folding->calls, 0);
    EXPECT_EQ(ids(coordinator->gutterItems(EditorLineRange(1, 2), true)),
              (QStringList{"second-top", "fold", "first-high", "second-high", "first-low"}));
    EXPECT_EQ(folding->calls, 1);
}

TEST(EditorCoordinatorTest, BreakpointsFoldsAndEditability)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("a\nb\n"), recorded);
    EXPECT_EQ(coordinator->toggleBreakpoint(2), 1);
    EXPECT_EQ(coordinator->toggleFold(1), 2);
    EXPECT_TRUE(coordinator->state().breakpoints.contains(2));
    EXPECT_TRUE(coordinator->state().isFolded(1));
    EXPECT_EQ(coordinator->toggleBreakpoint(2), 3);
    EXPECT_FALSE(coordinator->state().breakpoints.contains(2));
    EXPECT_EQ(coordinator->setEditorState(FileEditorState()), 4);
    EXPECT_FALSE(coordinator->state().isFolded(1));
    EXPECT_EQ(coordinator->contentRevision(), 0);

    coordinator->setEditable(false);
    EXPECT_FALSE(coordinator->isEditable());
    coordinator->setDocument(descriptor(EditorLanguageIdentifier::python, "c.py"));
    EXPECT_EQ(coordinator->documentSession().document().language, EditorLanguageIdentifier::python);
    EXPECT_EQ(coordinator->renderRevision(), 4);
    EXPECT_FALSE(coordinator->isLargeFile(1'048'576, 20'000, 80));
    EXPECT_TRUE(coordinator->isLargeFile(1'048'576, 1, 80));
}
