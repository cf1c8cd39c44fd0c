#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/EditorSystemColorScheme.h"
#include "EditorUI/PaletteEditorTheme.h"

#include "TestSupport/TestSupport.h"

#include "EditorUI/ClassicEditorTheme.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>
#include <QUrl>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

EditorDocumentDescriptor descriptor(EditorLanguageIdentifier language = EditorLanguageIdentifier::typescript,
                                    const QString& name = QStringLiteral("main.ts"))
{
    return EditorDocumentDescriptor(EditorDocumentID(QStringLiteral("file:///demo/") + name), name, language);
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

    // The same text again is no change.
    coordinator->setText(QStringLiteral("abc"));
    EXPECT_EQ(coordinator->contentRevision(), 1);
    EXPECT_EQ(recorded.changes.size(), 1);
    // A canonically equivalent spelling is: the session must hold the units the view holds.
    coordinator->setText(QStringLiteral("e\u0301"));
    coordinator->setText(QStringLiteral("\u00e9"));
    EXPECT_EQ(coordinator->contentRevision(), 3);
    EXPECT_EQ(coordinator->renderRevision(), 3);
    EXPECT_EQ(coordinator->documentVersion(), 3);
    ASSERT_EQ(recorded.changes.size(), 3);
    EXPECT_EQ(coordinator->buffer().storage(), QStringLiteral("\u00e9"));
    EXPECT_EQ(coordinator->buffer().utf16Length(), coordinator->text().size());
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

namespace {

// Answers each call only when the test says so, through a promise per call.
template <typename T>
class ScriptedAnswers {
public:
    ~ScriptedAnswers()
    {
        for (qsizetype index = 0; index < m_promises.size(); ++index) {
            answer(index, T());
        }
        kestrova::testing::processEvents();
    }

    qsizetype calls() const { return m_promises.size(); }

    QCoro::Task<T> next()
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        m_promises.append(promise);
        QFuture<T> future = promise->future();
        T result = co_await std::move(future);
        co_return result;
    }

    void answer(qsizetype index, T value)
    {
        QPromise<T>& promise = *m_promises[index];
        if (promise.future().isFinished()) {
            return;
        }
        promise.addResult(std::move(value));
        promise.finish();
    }

private:
    QList<std::shared_ptr<QPromise<T>>> m_promises;
};

class ScriptedCompletionProvider final : public CompletionProvider {
public:
    ScriptedAnswers<QList<CompletionItem>> script;
    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest, TextBuffer) override { return script.next(); }
};

class ScriptedDefinitionProvider final : public DefinitionProvider {
public:
    QList<EditorDefinitionRequest> requests;
    ScriptedAnswers<QList<EditorDefinitionLocation>> script;
    QCoro::Task<QList<EditorDefinitionLocation>> definitions(EditorDefinitionRequest request, TextBuffer) override
    {
        requests.append(request);
        return script.next();
    }
};

class ScriptedReferenceProvider final : public ReferenceProvider {
public:
    QList<EditorReferenceRequest> requests;
    ScriptedAnswers<QList<EditorReferenceLocation>> script;
    QCoro::Task<QList<EditorReferenceLocation>> references(EditorReferenceRequest request, TextBuffer) override
    {
        requests.append(request);
        return script.next();
    }
};

struct Navigation {
    QList<EditorHostCommand> hostCommands;
    QList<QString> feedback;
};

std::unique_ptr<EditorCoordinator> makeNavigatingCoordinator(const QString& text, Recorded& recorded,
                                                             Navigation& navigation)
{
    auto coordinator = makeCoordinator(text, recorded);
    coordinator->setHostCommandHandler(
        [&navigation](const EditorHostCommand& command) { navigation.hostCommands.append(command); });
    coordinator->setNavigationFeedbackHandler([&navigation](const QString& text) { navigation.feedback.append(text); });
    return coordinator;
}

EditorDocumentDescriptor otherDocument(const QString& path)
{
    return EditorDocumentDescriptor(EditorDocumentID(QStringLiteral("file://") + path), QStringLiteral("other.ts"),
                                    EditorLanguageIdentifier::typescript);
}

EditorReferenceLocation referenceIn(const QString& path, qint64 startLine, qint64 endLine)
{
    return EditorReferenceLocation{otherDocument(path), EditorRange(startLine, 1, endLine, 2),
                                   QUrl::fromLocalFile(path).toString()};
}

QString numberedLines(int count)
{
    QStringList lines;
    for (int line = 1; line <= count; ++line) {
        lines.append(QStringLiteral("line %1").arg(line));
    }
    return lines.join(u'\n') + u'\n';
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QList<qint64> lineNumbers(const EditorReferencePreview& preview, bool referenceLinesOnly = false)
{
    QList<qint64> numbers;
    for (const auto& line : preview.lines) {
        if (!referenceLinesOnly || line.isReferenceLine) {
            numbers.append(line.lineNumber);
        }
    }
    return numbers;
}

// Opens the list on "obj.fi" with "field" and "fill", the caret after "fi".
void openListOnObjFi(EditorCoordinator& coordinator, FakeCompletionProvider& provider)
{
    provider.answer = {item(QStringLiteral("field")), item(QStringLiteral("fill"))};
    coordinator.setText(QStringLiteral("obj.fi"));
    kestrova::testing::runTask(coordinator.requestCompletion(6, CompletionTriggerKind::invoked, std::nullopt));
    ASSERT_TRUE(coordinator.completionState().isActive());
}

} // namespace

TEST(EditorCoordinatorCompletionTest, KeysDriveTheOpenListAndAcceptWithoutRetriggering)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QString(), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);
    coordinator->setAutomaticCompletionDelay(1ms);
    openListOnObjFi(*coordinator, *provider);
    kestrova::testing::processEvents(20ms);
    const qsizetype requestsBefore = provider->requests.size();
    const CompletionState listBefore = coordinator->completionState();

    EXPECT_EQ(coordinator->handleCompletionKey(QStringLiteral("a")), BasicEditorCompletionKeyResult::ignored());
    EXPECT_EQ(coordinator->completionState(), listBefore);
    EXPECT_EQ(coordinator->handleCompletionKey(QStringLiteral("down")), BasicEditorCompletionKeyResult::consumed());
    EXPECT_EQ(coordinator->completionState().selectedItem()->label, QStringLiteral("fill"));

    const qsizetype changesBefore = recorded.changes.size();
    const BasicEditorCompletionKeyResult accepted = coordinator->handleCompletionKey(QStringLiteral("return"));
    ASSERT_TRUE(accepted.isConsumed());
    ASSERT_TRUE(accepted.edit().has_value());
    EXPECT_EQ(*accepted.edit(), TextEditResult(QStringLiteral("obj.fill"), EditorSelection(8, 0)));
    EXPECT_EQ(coordinator->text(), QStringLiteral("obj.fill"));
    EXPECT_FALSE(coordinator->completionState().isActive());
    ASSERT_EQ(recorded.changes.size(), changesBefore + 1);
    EXPECT_EQ(recorded.changes.last().second, QStringLiteral("obj.fill"));
    kestrova::testing::processEvents(30ms);
    EXPECT_EQ(provider->requests.size(), requestsBefore);

    // With the list closed every key falls through to the text view.
    EXPECT_EQ(coordinator->handleCompletionKey(QStringLiteral("escape")), BasicEditorCompletionKeyResult::ignored());
    openListOnObjFi(*coordinator, *provider);
    EXPECT_EQ(coordinator->handleCompletionKey(QStringLiteral("Escape")), BasicEditorCompletionKeyResult::consumed());
    EXPECT_FALSE(coordinator->completionState().isActive());
}

TEST(EditorCoordinatorCompletionTest, ClickAcceptsOnlyAVisibleRow)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QString(), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);
    openListOnObjFi(*coordinator, *provider);
    coordinator->setText(QStringLiteral("obj.fil")); // narrows the list to "fill"
    ASSERT_EQ(coordinator->completionState().visibleItems().size(), 1);
    const qsizetype changesBefore = recorded.changes.size();

    for (const qsizetype outside : {qsizetype(1), qsizetype(-1)}) {
        EXPECT_EQ(coordinator->acceptCompletionItem(outside), std::nullopt);
        EXPECT_TRUE(coordinator->completionState().isActive());
    }
    const auto accepted = coordinator->acceptCompletionItem(0);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->text, QStringLiteral("obj.fill"));
    EXPECT_EQ(coordinator->text(), QStringLiteral("obj.fill"));
    EXPECT_FALSE(coordinator->completionState().isActive());
    EXPECT_EQ(recorded.changes.size(), changesBefore + 1);
    EXPECT_EQ(coordinator->acceptCompletionItem(0), std::nullopt);
}

TEST(EditorCoordinatorCompletionTest, CaretLeavingTheReplacementRangeClosesTheList)
{
    struct Case {
        const char* name;
        qint64 location;
        qint64 length;
        bool staysOpen;
    };
    // The list's range covers "fi", offsets 4 to 6 of "obj.fi".
    const Case cases[] = {
        {"caret left of the range", 3, 0, false},
        {"caret at the range's start", 4, 0, true},
        {"caret inside", 5, 0, true},
        {"a selection covering text", 0, 6, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Recorded recorded;
        auto coordinator = makeCoordinator(QString(), recorded);
        auto provider = std::make_shared<FakeCompletionProvider>();
        coordinator->setCompletionProvider(provider, std::nullopt);
        openListOnObjFi(*coordinator, *provider);
        coordinator->updateSelection(testCase.location, testCase.length);
        EXPECT_EQ(coordinator->completionState().isActive(), testCase.staysOpen);
    }
}

TEST(EditorCoordinatorCompletionTest, OnlyTheNewestAnswerOpensTheList)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("obj.f"), recorded);
    auto provider = std::make_shared<ScriptedCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);

    auto first = coordinator->requestCompletion(5, CompletionTriggerKind::invoked, std::nullopt);
    auto second = coordinator->requestCompletion(5, CompletionTriggerKind::invoked, std::nullopt);
    ASSERT_EQ(provider->script.calls(), 2);
    provider->script.answer(0, {item(QStringLiteral("stale"))});
    kestrova::testing::runTask(std::move(first));
    EXPECT_FALSE(coordinator->completionState().isActive());
    provider->script.answer(1, {item(QStringLiteral("fresh"))});
    kestrova::testing::runTask(std::move(second));
    ASSERT_TRUE(coordinator->completionState().isActive());
    EXPECT_EQ(coordinator->completionState().items().first().label, QStringLiteral("fresh"));

    // A smart edit moves the stamp too: an answer still on its way is dropped.
    auto third = coordinator->requestCompletion(5, CompletionTriggerKind::invoked, std::nullopt);
    coordinator->performSmartEdit(EditorSmartEditCommand::newline, 5, 0);
    provider->script.answer(2, {item(QStringLiteral("late"))});
    kestrova::testing::runTask(std::move(third));
    EXPECT_FALSE(coordinator->completionState().isActive());
}

TEST(EditorCoordinatorNavigationTest, WordAtOffset)
{
    struct Case {
        QString text;
        qint64 offset;
        QString word;
    };
    const Case cases[] = {
        {QStringLiteral("let $my_var2 = 1"), 6, QStringLiteral("$my_var2")},
        {QStringLiteral("let $my_var2 = 1"), 12, QStringLiteral("$my_var2")}, // just after the run
        {QStringLiteral("a  b"), 2, QStringLiteral("symbol")},
        {QString(), 0, QStringLiteral("symbol")},
        {QStringLiteral("größe"), -4, QStringLiteral("größe")},
        {QStringLiteral("abc"), 99, QStringLiteral("abc")},
        {QStringLiteral("x\U0001D400y"), 1, QStringLiteral("x")}, // surrogates end a word
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text.toStdString());
        Recorded recorded;
        auto coordinator = makeCoordinator(testCase.text, recorded);
        EXPECT_EQ(coordinator->wordAtOffset(testCase.offset), testCase.word);
    }
}

TEST(EditorCoordinatorNavigationTest, DefinitionOpensTheFirstAndPublishesAll)
{
    Recorded recorded;
    Navigation navigation;
    auto coordinator = makeNavigatingCoordinator(QStringLiteral("call(target)\nx"), recorded, navigation);
    auto provider = std::make_shared<ScriptedDefinitionProvider>();
    coordinator->setDefinitionProvider(provider);

    const QList<EditorDefinitionLocation> answer = {
        {otherDocument(QStringLiteral("/src/a b.ts")), EditorRange(3, 1, 3, 7),
         QStringLiteral("file:///src/a%20b.ts")},
        {otherDocument(QStringLiteral("/src/c.ts")), EditorRange(1, 1, 1, 2), std::nullopt},
    };
    auto request = coordinator->requestDefinition(7);
    ASSERT_EQ(provider->requests.size(), 1);
    EXPECT_EQ(provider->requests[0].position, EditorPosition(1, 8));
    EXPECT_EQ(provider->requests[0].document, coordinator->document());
    provider->script.answer(0, answer);
    kestrova::testing::runTask(std::move(request));
    EXPECT_EQ(coordinator->definitionLocations(), answer);
    EXPECT_EQ(navigation.feedback, QList<QString>{QStringLiteral("Opened definition for target")});
    ASSERT_EQ(navigation.hostCommands.size(), 1);
    const EditorOpenDocumentRequest* opened = navigation.hostCommands[0].openDocumentRequest();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->document, answer[0].document);
    EXPECT_EQ(opened->source, EditorDocumentSource::file(QStringLiteral("/src/a b.ts")));
    EXPECT_EQ(opened->initialSelection, EditorRange(3, 1, 3, 7));

    // In the same document the range is selected in place.
    auto local = coordinator->requestDefinition(0);
    provider->script.answer(1, {{coordinator->document(), EditorRange(2, 1, 2, 2), std::nullopt}});
    kestrova::testing::runTask(std::move(local));
    EXPECT_EQ(navigation.hostCommands.size(), 1);
    EXPECT_EQ(coordinator->requestedSelection(), EditorSelection(13, 1));
    EXPECT_EQ(coordinator->documentSession().selection(), EditorSelection(13, 1));
    EXPECT_EQ(navigation.feedback.last(), QStringLiteral("Opened definition for call"));

    auto empty = coordinator->requestDefinition(12);
    provider->script.answer(2, {});
    kestrova::testing::runTask(std::move(empty));
    EXPECT_TRUE(coordinator->definitionLocations().isEmpty());
    EXPECT_EQ(navigation.feedback.last(), QStringLiteral("No definition found for symbol"));
}

TEST(EditorCoordinatorNavigationTest, OtherDocumentsOpenWithTheirSource)
{
    struct Case {
        std::optional<QString> uri;
        EditorDocumentSource source;
    };
    const EditorDocumentDescriptor other = otherDocument(QStringLiteral("/src/b.ts"));
    const Case cases[] = {
        {QStringLiteral("file:///src/b.ts"), EditorDocumentSource::file(QStringLiteral("/src/b.ts"))},
        {std::nullopt, EditorDocumentSource::virtualDocument(QStringLiteral("file:///src/b.ts"))},
        {QStringLiteral("jdt://contents/B.class"), EditorDocumentSource::virtualDocument("jdt://contents/B.class")},
        {QStringLiteral("not a url %%"), EditorDocumentSource::virtualDocument(QStringLiteral("not a url %%"))},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.uri.value_or(QStringLiteral("<none>")).toStdString());
        Recorded recorded;
        Navigation navigation;
        auto coordinator = makeNavigatingCoordinator(QStringLiteral("x"), recorded, navigation);
        coordinator->openReferenceLocation({other, EditorRange(2, 1, 2, 3), testCase.uri});
        ASSERT_EQ(navigation.hostCommands.size(), 1);
        EXPECT_EQ(navigation.hostCommands[0].openDocumentRequest()->source, testCase.source);
        EXPECT_FALSE(coordinator->requestedFocus().has_value());
    }
}

TEST(EditorCoordinatorNavigationTest, StaleAnswersAreDropped)
{
    Recorded recorded;
    Navigation navigation;
    auto coordinator = makeNavigatingCoordinator(QStringLiteral("alpha beta"), recorded, navigation);
    auto definitions = std::make_shared<ScriptedDefinitionProvider>();
    auto references = std::make_shared<ScriptedReferenceProvider>();
    coordinator->setDefinitionProvider(definitions);
    coordinator->setReferenceProvider(references);

    auto oldDefinition = coordinator->requestDefinition(0);
    auto newDefinition = coordinator->requestDefinition(7);
    const EditorDefinitionLocation stale{otherDocument("/stale.ts"), EditorRange(), std::nullopt};
    definitions->script.answer(0, {stale});
    kestrova::testing::runTask(std::move(oldDefinition));
    EXPECT_TRUE(coordinator->definitionLocations().isEmpty());
    EXPECT_TRUE(navigation.feedback.isEmpty());
    EXPECT_TRUE(navigation.hostCommands.isEmpty());
    definitions->script.answer(1, {});
    kestrova::testing::runTask(std::move(newDefinition));
    EXPECT_EQ(navigation.feedback, QList<QString>{QStringLiteral("No definition found for beta")});

    // Closing while the provider works: the panel closes at once and the late answer is dropped.
    auto running = coordinator->requestReferences(0, true);
    EXPECT_TRUE(coordinator->referencesState().isOpen);
    EXPECT_TRUE(coordinator->referencesState().isLoading);
    EXPECT_EQ(coordinator->referencesState().title, QStringLiteral("References to alpha"));
    EXPECT_TRUE(references->requests[0].includeDeclaration);
    coordinator->closeReferences();
    EXPECT_EQ(coordinator->referencesState(), EditorReferencesState::initial());
    references->script.answer(0, {referenceIn(QStringLiteral("/nowhere.ts"), 1, 1)});
    kestrova::testing::runTask(std::move(running));
    kestrova::testing::processEvents(20ms);
    EXPECT_EQ(coordinator->referencesState(), EditorReferencesState::initial());

    // Replacing the document drops a definition answer in flight.
    auto beforeReplacement = coordinator->requestDefinition(0);
    coordinator->replaceDocument(QStringLiteral("other"), descriptor(), std::nullopt);
    definitions->script.answer(2, {stale});
    kestrova::testing::runTask(std::move(beforeReplacement));
    EXPECT_TRUE(coordinator->definitionLocations().isEmpty());
}

TEST(EditorCoordinatorNavigationTest, RequestsWaitForAConnectingServer)
{
    Recorded recorded;
    Navigation navigation;
    auto coordinator = makeNavigatingCoordinator(QStringLiteral("alpha beta"), recorded, navigation);

    // No provider and no server on its way.
    kestrova::testing::runTask(coordinator->requestDefinition(0));
    EXPECT_EQ(navigation.feedback, QList<QString>{QStringLiteral("Go to Definition unavailable")});
    kestrova::testing::runTask(coordinator->requestReferences(0, true));
    EXPECT_EQ(coordinator->referencesState(),
              EditorReferencesState(true, false, QStringLiteral("References to alpha"), {}, {}));

    coordinator->setCompletionSourceStatus(EditorCompletionSourceStatus::languageServer("tsserver", false));
    kestrova::testing::runTask(coordinator->requestDefinition(2));
    kestrova::testing::runTask(coordinator->requestDefinition(8)); // replaces the older one
    kestrova::testing::runTask(coordinator->requestReferences(99, false));
    EXPECT_EQ(navigation.feedback.size(), 1);
    EXPECT_TRUE(coordinator->hasPendingDefinitionRequest());
    EXPECT_TRUE(coordinator->hasPendingReferenceRequest());
    EXPECT_TRUE(coordinator->referencesState().isLoading);
    EXPECT_EQ(coordinator->referencesState().title, QStringLiteral("References to beta"));

    auto definitions = std::make_shared<ScriptedDefinitionProvider>();
    coordinator->setDefinitionProvider(definitions);
    EXPECT_FALSE(coordinator->hasPendingDefinitionRequest());
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return definitions->requests.size() == 1; }));
    EXPECT_EQ(definitions->requests[0].position, EditorPosition(1, 9));
    definitions->script.answer(0, {});
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return navigation.feedback.size() == 2; }));
    EXPECT_EQ(navigation.feedback.last(), QStringLiteral("No definition found for beta"));

    auto references = std::make_shared<ScriptedReferenceProvider>();
    coordinator->setReferenceProvider(references);
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return references->requests.size() == 1; }));
    EXPECT_EQ(references->requests[0].position, EditorPosition(1, 11)); // the clamped offset
    EXPECT_FALSE(references->requests[0].includeDeclaration);
    kestrova::testing::processEvents(20ms);
    EXPECT_EQ(references->requests.size(), 1);
    references->script.answer(0, {});
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return !coordinator->referencesState().isLoading; }));

    // Removing the provider resets the panel and drops a parked request; closing keeps one.
    coordinator->setReferenceProvider(nullptr);
    EXPECT_EQ(coordinator->referencesState(), EditorReferencesState::initial());
    kestrova::testing::runTask(coordinator->requestReferences(0, true));
    coordinator->closeReferences();
    EXPECT_TRUE(coordinator->hasPendingReferenceRequest());
    coordinator->setReferenceProvider(nullptr);
    EXPECT_FALSE(coordinator->hasPendingReferenceRequest());
}

TEST(EditorCoordinatorNavigationTest, PreviewsCoverThreeLinesAroundEachReference)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString ten = directory.filePath(QStringLiteral("ten.ts"));
    writeFile(ten, numberedLines(10).toUtf8());
    const QString missing = directory.filePath(QStringLiteral("missing.ts"));
    const QString binary = directory.filePath(QStringLiteral("image.bin"));
    writeFile(binary, QByteArray("line 1\n\0\x01\x02", 10));
    const QString latin1 = directory.filePath(QStringLiteral("latin1.txt"));
    writeFile(latin1, QByteArray("caf\xe9\n"));
    const QString pipe = directory.filePath(QStringLiteral("pipe.ts"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    const TextBuffer own(QStringLiteral("unsaved 1\nunsaved 2\n"));
    const EditorDocumentID ownID(QStringLiteral("file:///demo/main.ts"));
    const EditorReferenceLocation onLine2 = referenceIn(ten, 2, 2);
    const EditorReferenceLocation spanning = referenceIn(ten, 5, 6);
    const EditorReferenceLocation pastTheEnd = referenceIn(ten, 20, 20);
    const EditorReferenceLocation inOwnText{descriptor(), EditorRange(2, 1, 2, 3), std::nullopt};
    const QList<EditorReferenceLocation> unreadable = {referenceIn(missing, 1, 4), referenceIn(binary, 1, 1),
                                                       referenceIn(latin1, 1, 1), referenceIn(pipe, 1, 1),
                                                       referenceIn(directory.path(), 1, 1)};
    const EditorReferenceLocation noURL{otherDocument(QStringLiteral("/x.ts")), EditorRange(1, 1, 1, 1), std::nullopt};
    const EditorReferenceLocation otherScheme{otherDocument(QStringLiteral("/x.ts")), EditorRange(1, 1, 1, 1),
                                              QStringLiteral("untitled:x")};

    QStringList reads;
    const auto countingReader = [&reads](const QString& path) {
        reads.append(path);
        return EditorCoordinator::readPreviewFile(path);
    };
    const QList<EditorReferenceLocation> locations =
        QList<EditorReferenceLocation>{onLine2, spanning, pastTheEnd, inOwnText, noURL, otherScheme} + unreadable;
    const auto previews = EditorCoordinator::referencePreviews(locations, ownID, own, {}, countingReader);

    // Each file is read once, the edited document not at all.
    EXPECT_EQ(reads.size(), 6);
    EXPECT_EQ(reads.count(QDir::cleanPath(ten)), 1);
    EXPECT_EQ(previews.size(), 3);

    ASSERT_TRUE(previews.contains(onLine2.id()));
    EXPECT_EQ(lineNumbers(previews[onLine2.id()]), (QList<qint64>{1, 2, 3, 4, 5}));
    EXPECT_EQ(lineNumbers(previews[onLine2.id()], true), QList<qint64>{2});
    EXPECT_EQ(previews[onLine2.id()].lines[1].text, QStringLiteral("line 2"));
    EXPECT_EQ(previews[onLine2.id()].document, onLine2.document);
    ASSERT_TRUE(previews.contains(spanning.id()));
    EXPECT_EQ(lineNumbers(previews[spanning.id()]), (QList<qint64>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(lineNumbers(previews[spanning.id()], true), (QList<qint64>{5, 6}));
    EXPECT_FALSE(previews.contains(pastTheEnd.id()));
    // The edited document's own (unsaved) text.
    ASSERT_TRUE(previews.contains(inOwnText.id()));
    EXPECT_EQ(previews[inOwnText.id()].lines[1].text, QStringLiteral("unsaved 2"));
    // Missing, binary and non-UTF-8 files, a named pipe (which would block a reader), a directory and
    // unusable URLs give nothing rather than empty lines.
    for (const auto& location : unreadable + QList<EditorReferenceLocation>{noURL, otherScheme}) {
        EXPECT_FALSE(previews.contains(location.id())) << location.id().toStdString();
    }

    // A cancelled run answers nothing.
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_TRUE(EditorCoordinator::referencePreviews(locations, ownID, own, cancelled.token()).isEmpty());
}

TEST(EditorCoordinatorNavigationTest, ReferencesPanelShowsLocationsWithPreviews)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString file = directory.filePath(QStringLiteral("used.ts"));
    writeFile(file, QByteArray("import { helper } from './main'\nhelper()\n"));
    const QString huge = directory.filePath(QStringLiteral("huge.ts"));
    {
        QFile out(huge);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(out.resize(EditorCoordinator::kMaximumPreviewFileBytes + 1));
    }

    Recorded recorded;
    Navigation navigation;
    auto coordinator = makeNavigatingCoordinator(QStringLiteral("export function helper() {}\n"), recorded, navigation);
    auto provider = std::make_shared<ScriptedReferenceProvider>();
    coordinator->setReferenceProvider(provider);
    auto request = coordinator->requestReferences(17, true);
    const QList<EditorReferenceLocation> answer = {
        referenceIn(file, 2, 2), referenceIn(huge, 1, 1),
        {coordinator->document(), EditorRange(1, 17, 1, 23), std::nullopt}};
    provider->script.answer(0, answer);
    kestrova::testing::runTask(std::move(request));

    const EditorReferencesState& state = coordinator->referencesState();
    EXPECT_TRUE(state.isOpen);
    EXPECT_FALSE(state.isLoading);
    EXPECT_EQ(state.title, QStringLiteral("References to helper"));
    // Every location is listed, also the one whose file gave no preview.
    EXPECT_EQ(state.locations, answer);
    ASSERT_EQ(state.previews.size(), 2);
    EXPECT_EQ(state.previews[answer[0].id()].summaryText(), QStringLiteral("helper()"));
    // The edited document's preview comes from its text in memory.
    EXPECT_EQ(state.previews[answer[2].id()].summaryText(), QStringLiteral("export function helper() {}"));

    // Opening the local reference selects it and asks for focus.
    coordinator->openReferenceLocation(answer[2]);
    EXPECT_EQ(coordinator->requestedSelection(), EditorSelection(16, 6));
    ASSERT_TRUE(coordinator->requestedFocus().has_value());
    EXPECT_EQ(coordinator->requestedFocus()->targetID, coordinator->localFocusTargetID());
    EXPECT_EQ(coordinator->requestedFocus()->reason, FocusReason::openReference());
    EXPECT_TRUE(navigation.hostCommands.isEmpty());
}

TEST(EditorCoordinatorViewStateTest, NotificationFollowsTheFirstChangeWithTheLatestState)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QString(600, QLatin1Char('x')), recorded);
    std::optional<EditorViewState> stateWhenNotified;
    coordinator->setViewStateChangeHandler([&](const EditorViewState& state) {
        recorded.viewStates.append(state);
        stateWhenNotified = coordinator->viewState();
    });

    // Changes keep coming, each well within the wait of the one before: a wait that every change
    // restarted would never end. The wait counts from the first one, so the notice comes while they
    // still come, and it carries the state as it is then.
    coordinator->updateSelection(1, 0);
    coordinator->updateScrollOffset(-5, 10);
    int selected = 1;
    while (recorded.viewStates.isEmpty() && selected < 500) {
        kestrova::testing::processEvents(10ms);
        if (recorded.viewStates.isEmpty()) {
            coordinator->updateSelection(++selected, 0);
        }
    }
    ASSERT_EQ(recorded.viewStates.size(), 1) << "no notice while the changes kept coming";
    EXPECT_LT(selected, 500);
    EXPECT_EQ(recorded.viewStates[0], (EditorViewState{EditorSelection(selected, 0), 0.0, 10.0}));
    EXPECT_EQ(recorded.viewStates[0], stateWhenNotified);
    // Nothing changed after it: no second notice.
    EXPECT_FALSE(coordinator->hasPendingViewStateNotification());
    kestrova::testing::processEvents(200ms);
    EXPECT_EQ(recorded.viewStates.size(), 1);

    // Reporting the current selection changes nothing; a not-a-number offset counts as 0.
    coordinator->updateSelection(selected, 0);
    coordinator->updateScrollOffset(std::nan(""), 10);
    EXPECT_FALSE(coordinator->hasPendingViewStateNotification());
    // A new change starts a new wait.
    coordinator->updateScrollOffset(0, 11);
    EXPECT_TRUE(coordinator->hasPendingViewStateNotification());
}

TEST(EditorCoordinatorViewStateTest, AppliedStateIsReportedAtOnceAndCancelsThePendingOne)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("abc"), recorded);
    coordinator->updateSelection(1, 1);
    ASSERT_TRUE(coordinator->hasPendingViewStateNotification());

    coordinator->applyViewState({EditorSelection(40, 3), -2.0, 7.5});
    const EditorViewState expected{EditorSelection(3, 0), 0.0, 7.5};
    ASSERT_EQ(recorded.viewStates.size(), 1);
    EXPECT_EQ(recorded.viewStates[0], expected);
    EXPECT_EQ(coordinator->viewState(), expected);
    EXPECT_EQ(coordinator->requestedViewState(), expected);
    EXPECT_EQ(coordinator->documentSession().selection(), EditorSelection(3, 0));
    kestrova::testing::processEvents(200ms);
    EXPECT_EQ(recorded.viewStates.size(), 1);

    // The same state again is reported again.
    coordinator->applyViewState(expected);
    EXPECT_EQ(recorded.viewStates.size(), 2);

    // Scroll offsets set by the host: absent keeps, equal is no change.
    coordinator->setScrollOffset(std::nullopt, 7.5);
    EXPECT_EQ(recorded.viewStates.size(), 2);
    coordinator->setScrollOffset(4.0, std::nullopt);
    ASSERT_EQ(recorded.viewStates.size(), 3);
    EXPECT_EQ(recorded.viewStates[2], (EditorViewState{EditorSelection(3, 0), 4.0, 7.5}));
    EXPECT_EQ(coordinator->requestedViewState(), recorded.viewStates[2]);

    // Replacing the document cancels a pending notification, and later changes start new ones.
    coordinator->updateSelection(1, 0);
    coordinator->replaceDocument(QStringLiteral("xyz"), descriptor(), std::nullopt);
    EXPECT_FALSE(coordinator->hasPendingViewStateNotification());
    coordinator->updateSelection(2, 0);
    EXPECT_TRUE(coordinator->hasPendingViewStateNotification());
}

TEST(EditorCoordinatorViewStateTest, SelectRangeAlwaysRequestsTheSelection)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("one\ntwo"), recorded);
    EXPECT_EQ(coordinator->selectionRange(), EditorRange(1, 1, 1, 1));

    coordinator->selectRange(EditorRange(2, 1, 2, 4));
    EXPECT_EQ(coordinator->requestedSelection(), EditorSelection(4, 3));
    EXPECT_EQ(coordinator->selectionRange(), EditorRange(2, 1, 2, 4));
    EXPECT_EQ(coordinator->viewState().selection, EditorSelection(4, 3));
    coordinator->clearRequestedSelection();
    coordinator->selectRange(EditorRange(2, 1, 2, 4));
    EXPECT_EQ(coordinator->requestedSelection(), EditorSelection(4, 3));

    coordinator->updateSelection(5, 0);
    EXPECT_EQ(coordinator->selectionRange(), EditorRange(2, 2, 2, 2));
}

TEST(EditorCoordinatorViewStateTest, ThemeFollowsTheSchemeOnlyInSystemMode)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("x"), recorded);
    coordinator->setThemeMode(EditorThemeMode::tokyoNight);
    EXPECT_EQ(coordinator->themeMode(), EditorThemeMode::tokyoNight);
    EXPECT_NE(dynamic_cast<const TokyoNightEditorTheme*>(&coordinator->theme()), nullptr);
    coordinator->applyColorScheme(ShellColorScheme::light);
    EXPECT_NE(dynamic_cast<const TokyoNightEditorTheme*>(&coordinator->theme()), nullptr);

    coordinator->setThemeMode(EditorThemeMode::system);
    coordinator->applyColorScheme(ShellColorScheme::dark);
    EXPECT_NE(dynamic_cast<const TokyoNightEditorTheme*>(&coordinator->theme()), nullptr);
    coordinator->applyColorScheme(ShellColorScheme::light);
    EXPECT_NE(dynamic_cast<const GitHubLightEditorTheme*>(&coordinator->theme()), nullptr);
}

TEST(EditorCoordinatorViewStateTest, SmartEditChangesTheTextOnceAndClosesTheList)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QString(), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);
    coordinator->setAutomaticCompletionDelay(1ms);
    openListOnObjFi(*coordinator, *provider);
    kestrova::testing::processEvents(20ms);
    const qsizetype requestsBefore = provider->requests.size();
    const qsizetype changesBefore = recorded.changes.size();

    const TextEditResult result = coordinator->performSmartEdit(EditorSmartEditCommand::indent, 0, 0);
    EXPECT_EQ(result.text, QStringLiteral("    obj.fi"));
    EXPECT_EQ(coordinator->text(), result.text);
    EXPECT_EQ(recorded.changes.size(), changesBefore + 1);
    EXPECT_FALSE(coordinator->completionState().isActive());
    kestrova::testing::processEvents(30ms);
    EXPECT_EQ(provider->requests.size(), requestsBefore);
}

TEST(EditorCoordinatorViewStateTest, CommandsTheCoordinatorCarriesOut)
{
    Recorded recorded;
    Navigation navigation;
    auto coordinator = makeNavigatingCoordinator(QStringLiteral("alpha\nbeta\ngamma\n"), recorded, navigation);
    const qint64 render = coordinator->renderRevision();
    const QString text = coordinator->text();

    for (const EditorCommand& command : {EditorCommand::undo(), EditorCommand::redo(), EditorCommand::deleteLine(),
                                         EditorCommand::requestCompletion(), EditorCommand::acceptCompletion(),
                                         EditorCommand::setMode(EditorMode::normal)}) {
        EXPECT_FALSE(coordinator->handleCommand(command)) << command.caseName().toStdString();
    }
    EXPECT_EQ(coordinator->text(), text);
    EXPECT_EQ(coordinator->renderRevision(), render);

    EXPECT_TRUE(coordinator->handleCommand(EditorCommand::toggleFold(3)));
    EXPECT_TRUE(coordinator->state().isFolded(3));
    EXPECT_EQ(coordinator->renderRevision(), render + 1);
    EXPECT_TRUE(coordinator->handleCommand(EditorCommand::setLineLayout(EditorLineLayoutPreference::fullLineWidth)));
    EXPECT_EQ(coordinator->lineLayoutMode(), EditorLineLayoutMode::fullLineWidth);
    coordinator->toggleLineLayoutMode();
    EXPECT_EQ(coordinator->lineLayoutMode(), EditorLineLayoutMode::horizontalScroll);

    // Definition and references run at the caret.
    coordinator->updateSelection(7, 0);
    EXPECT_TRUE(coordinator->handleCommand(EditorCommand::requestDefinition()));
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return !navigation.feedback.isEmpty(); }));
    EXPECT_EQ(navigation.feedback.last(), QStringLiteral("Go to Definition unavailable"));
    EXPECT_TRUE(coordinator->handleCommand(EditorCommand::requestReferences()));
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return coordinator->referencesState().isOpen; }));
    EXPECT_EQ(coordinator->referencesState().title, QStringLiteral("References to beta"));

    // Focus requests.
    const FocusRequest given{QUuid::createUuid(), FocusTargetID("elsewhere"), FocusReason::navigation()};
    coordinator->receiveFocus(given);
    EXPECT_EQ(coordinator->requestedFocus(), given);
    coordinator->focusEditor(FocusReason::userInteraction());
    ASSERT_TRUE(coordinator->requestedFocus().has_value());
    EXPECT_EQ(coordinator->requestedFocus()->targetID, coordinator->localFocusTargetID());
    EXPECT_NE(coordinator->requestedFocus()->id, given.id);
}

// The server's edit range was computed when the list was asked for; characters typed (or deleted)
// since then while the list stayed open are part of what the accepted item replaces.
TEST(EditorCoordinatorCompletionTest, AcceptanceCarriesTheServersRangeThroughLaterTyping)
{
    struct Case {
        const char* name;
        QString typedAfterRequest; // empty: one unit deleted instead
        QString expected;
        qint64 caret;
    };
    const Case cases[] = {
        {"two more letters", u"ob"_qs, u"let x = foobar;"_qs, 14},
        {"nothing typed", QString(), u"let x = foobar;"_qs, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded recorded;
        auto coordinator = makeCoordinator(u"let x = ;"_qs, recorded);
        auto provider = std::make_shared<FakeCompletionProvider>();
        coordinator->setCompletionProvider(provider, std::nullopt);
        coordinator->setAutomaticCompletionDelay(1h);
        coordinator->setText(u"let x = fo;"_qs, EditorSelection(10, 0));
        CompletionItem foobar = item(u"foobar"_qs);
        // As a server answers: the word typed so far, up to the caret of the request.
        foobar.textEdit = TextEdit(EditorRange(1, 9, 1, 11), u"foobar"_qs);
        provider->answer = {foobar};
        kestrova::testing::runTask(coordinator->requestCompletion(10, CompletionTriggerKind::invoked, std::nullopt));
        ASSERT_TRUE(coordinator->completionState().isActive());

        QString text = u"let x = fo;"_qs;
        text.insert(10, c.typedAfterRequest);
        coordinator->setText(text, EditorSelection(10 + c.typedAfterRequest.size(), 0));
        ASSERT_TRUE(coordinator->completionState().isActive());
        const BasicEditorCompletionKeyResult accepted = coordinator->handleCompletionKey(u"return"_qs);
        ASSERT_TRUE(accepted.edit().has_value());
        EXPECT_EQ(accepted.edit()->text, c.expected);
        EXPECT_EQ(accepted.edit()->selection, EditorSelection(c.caret, 0));
        EXPECT_EQ(coordinator->text(), c.expected);
    }
}

// A deletion while the list is open shortens what the server's range covers.
TEST(EditorCoordinatorCompletionTest, AcceptanceAfterADeletionReplacesOnlyWhatIsLeft)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(u"x = foo;"_qs, recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);
    coordinator->setAutomaticCompletionDelay(1h);
    CompletionItem format = item(u"format"_qs);
    format.textEdit = TextEdit(EditorRange(1, 5, 1, 8), u"format"_qs);
    provider->answer = {format};
    kestrova::testing::runTask(coordinator->requestCompletion(7, CompletionTriggerKind::invoked, std::nullopt));
    ASSERT_TRUE(coordinator->completionState().isActive());
    coordinator->setText(u"x = fo;"_qs, EditorSelection(6, 0));
    ASSERT_TRUE(coordinator->completionState().isActive());
    const BasicEditorCompletionKeyResult accepted = coordinator->handleCompletionKey(u"return"_qs);
    ASSERT_TRUE(accepted.edit().has_value());
    EXPECT_EQ(accepted.edit()->text, u"x = format;"_qs);
}

// Keys typed at one place within the grouping interval make one undo step in the document's history,
// when the view passes the selection each edit left; a line break starts a new step.
TEST(EditorCoordinatorTest, TypingAtOnePlaceGroupsIntoOneUndoStep)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(u"ab"_qs, recorded, EditorLanguageIdentifier::plaintext);
    coordinator->updateSelection(1, 0);
    QString text = u"ab"_qs;
    for (const QString& typed : {u"x"_qs, u"y"_qs, u"z"_qs}) {
        const qint64 caret = coordinator->documentSession().selection().location;
        text.insert(caret, typed);
        coordinator->setText(text, EditorSelection(caret + 1, 0));
    }
    EXPECT_EQ(coordinator->documentSession().undoManager().undoCount(), 1);
    text.insert(4, u'\n');
    coordinator->setText(text, EditorSelection(5, 0));
    text.insert(5, u'w');
    coordinator->setText(text, EditorSelection(6, 0));
    EXPECT_EQ(coordinator->documentSession().undoManager().undoCount(), 3);
    EXPECT_EQ(coordinator->documentSession().selection(), EditorSelection(6, 0));
}

// Locations from a language server name files by percent-encoded URI; the open document's own
// identifier holds the plain path. A reference in the open file is selected in place, and its preview
// is read from the editor's text, whatever characters the path holds.
TEST(EditorCoordinatorNavigationTest, LocationsInTheOpenFileAreRecognisedByTheirURI)
{
    const QString path = u"/demo/my dir/a#b%c\u00e9.ts"_qs;
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(uri.contains(u"%20"_qs));
    Navigation navigation;
    auto coordinator = std::make_unique<EditorCoordinator>(
        u"one\ntwo unsaved\nthree"_qs, EditorDocumentDescriptor::forFile(path), EditorThemeMode::dark, true,
        [&navigation](const EditorHostCommand& command) { navigation.hostCommands.append(command); });
    const EditorReferenceLocation location{
        EditorDocumentDescriptor(EditorDocumentID(uri), u"a.ts"_qs, EditorLanguageIdentifier::typescript),
        EditorRange(2, 1, 2, 4), uri};
    coordinator->openReferenceLocation(location);
    EXPECT_TRUE(navigation.hostCommands.isEmpty());
    EXPECT_EQ(coordinator->requestedSelection(), EditorSelection(4, 3));

    const QHash<QString, EditorReferencePreview> previews = EditorCoordinator::referencePreviews(
        {location}, coordinator->document().id, coordinator->buffer(), {},
        [](const QString&) -> std::optional<QString> { return u"stale disk text"_qs; });
    ASSERT_TRUE(previews.contains(location.id()));
    EXPECT_EQ(previews[location.id()].lines[1].text, u"two unsaved"_qs);
}
