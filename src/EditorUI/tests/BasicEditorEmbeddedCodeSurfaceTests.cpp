/*
 * Checks how the code surface, the reference preview and the references panel pass state between a
 * coordinator and their child widgets. A test builds a coordinator over a text, hands it over as a
 * raw pointer through setValues, triggers an action and reads back the values given to the text
 * surface and gutter. The owning coordinator stays with the test and has to outlive the widgets
 * that show it. Some results come through the event loop: settle covers queued events, waitUntil
 * covers file reads and focus changes.
 */
#include "EditorUI/BasicEditorEmbeddedCodeSurface.h"
#include "EditorUI/BasicEditorGutterColumn.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorReferenceEditorPreview.h"
#include "EditorUI/BasicEditorReferencesPanel.h"
#include "EditorUI/BasicEditorTextSurface.h"
#include "EditorUI/EditorCoordinator.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// Runs three rounds because handling one event can post another. It waits for no condition, so a
// result from another thread needs waitUntil instead.
void settle()
{
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
    }
}

// Answers with the list set in answer, whatever the request or text, so the test decides the
// popup's rows. Fill answer before completion is requested.
class FixedCompletionProvider final : public CompletionProvider {
public:
    QList<CompletionItem> answer;

    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest, TextBuffer) override
    {
        const QList<CompletionItem> result = answer;
        co_return result;
    }
};

CompletionItem item(const QString& label)
{
    CompletionItem result;
    result.id = label;
    result.label = label;
    result.insertText = label;
    return result;
}

// The text is handed in, so the file at the path need not exist. Host commands are dropped by the
// empty handler.
std::unique_ptr<EditorCoordinator> makeCoordinator(const QString& text, const QString& path, bool isEditable = true)
{
    return std::make_unique<EditorCoordinator>(text, EditorDocumentDescriptor::forFile(path),
                                               EditorThemeMode::githubLight, isEditable,
                                               [](const EditorHostCommand&) { });
}

QString longSource()
{
    QString text = QStringLiteral("struct Point {\n    int x;\n    int y;\n};\n");
    for (int line = 0; line < 80; ++line) {
        text += QStringLiteral("Point p%1{%1, %1};\n").arg(line);
    }
    return text;
}

// Line and columns count from 1, and endColumn is exclusive: columns 1 to 4 cover three
// characters.
EditorReferenceLocation locationIn(const QString& path, qint64 line, qint64 column, qint64 endColumn)
{
    EditorReferenceLocation location;
    location.document = EditorDocumentDescriptor::forFile(path);
    location.range = EditorRange(line, column, line, endColumn);
    location.uri = QStringLiteral("file://") + path;
    return location;
}

} // namespace

TEST(BasicEditorEmbeddedCodeSurfaceUiTest, ScrollingReachesTheGutterOnceAndTheCoordinatorAlways)
{
    auto coordinator = makeCoordinator(longSource(), QStringLiteral("/tmp/point.cpp"));
    BasicEditorEmbeddedCodeSurface surface;
    surface.resize(500, 200);
    surface.setValues(coordinator.get(), EditorThemePalette::githubLight(), std::nullopt, nullptr);
    surface.show();

    QList<double> heard;
    // The gutter observes the bridge already; a second observer replaces it and hears the offset at once.
    surface.scrollBridge()->observe([&heard](double offset) { heard.append(offset); });
    EXPECT_EQ(heard, QList<double>{0});

    // The vertical part would go above the top, so the bridge stays at 0 and, with no change,
    // tells its observer nothing. The horizontal part still reaches the coordinator.
    surface.handleScroll(QPointF(3, -20));
    EXPECT_EQ(surface.scrollBridge()->verticalOffset(), 0);
    EXPECT_EQ(heard, QList<double>{0});
    EXPECT_EQ(coordinator->viewState().scrollHorizontal, 3);
    surface.handleScroll(QPointF(0, 40));
    // The same offset again is no change, so the observer hears 40 once.
    surface.handleScroll(QPointF(0, 40));
    EXPECT_EQ(heard, (QList<double>{0, 40}));
}

TEST(BasicEditorEmbeddedCodeSurfaceUiTest, AlwaysScrollsHorizontallyAndFollowsEditability)
{
    for (const bool editable : {false, true}) {
        auto coordinator = makeCoordinator(longSource(), QStringLiteral("/tmp/point.cpp"), editable);
        // A mode other than the expected one, so the horizontalScroll checked below has to come
        // from the surface.
        coordinator->setLineLayoutMode(EditorLineLayoutMode::fullLineWidth);
        BasicEditorEmbeddedCodeSurface surface;
        surface.resize(60, 200);
        surface.setValues(coordinator.get(), EditorThemePalette::githubLight(), std::nullopt, nullptr);
        const BasicEditorTextSurfaceValues& text = surface.textSurface()->values();
        EXPECT_EQ(text.mode, EditorLineLayoutMode::horizontalScroll);
        EXPECT_EQ(text.isEditable, editable);
        // Narrower than the gutter: no negative width.
        EXPECT_EQ(text.viewportWidth, 0);
        // Every row one line high: no heights listed.
        EXPECT_TRUE(surface.gutterColumn()->values().rowHeights.isEmpty());

        // A fold from the gutter: new state and revision, the snapshot rebuilt without the hidden lines.
        const qint64 revision = coordinator->renderRevision();
        surface.gutterColumn()->values().onToggleFold(1);
        EXPECT_EQ(coordinator->renderRevision(), revision + 1);
        settle();
        const QList<qint64> visible = surface.renderCache().cachedSnapshot->visibleLineNumbers.toList();
        EXPECT_FALSE(visible.contains(2));
        EXPECT_TRUE(visible.contains(5));
    }
}

TEST(BasicEditorEmbeddedCodeSurfaceUiTest, ACompletionSelectionGoesBeforeTheEmbeddersAndBothClearTogether)
{
    auto coordinator = makeCoordinator(QStringLiteral("int count = 0;\nint total = co"), QStringLiteral("/tmp/c.cpp"));
    auto completions = std::make_shared<FixedCompletionProvider>();
    completions->answer = {item(QStringLiteral("count"))};
    coordinator->setCompletionProvider(completions, std::nullopt);
    // The end of the text, right after "co", the prefix that accepting the item turns into
    // "count".
    const qint64 caret = coordinator->text().size();
    kestrova::testing::runTask(coordinator->requestCompletion(caret, CompletionTriggerKind::invoked, std::nullopt));
    ASSERT_TRUE(coordinator->completionState().isActive());
    // Gives the coordinator a view state with its own caret at offset 2, so three selections
    // compete below: this one, the embedder's and the completion's.
    coordinator->applyViewState(EditorViewState(EditorSelection(2, 0), 0, 0));

    BasicEditorEmbeddedCodeSurface surface;
    surface.resize(500, 200);
    int reports = 0;
    const EditorSelection wanted(4, 5);
    surface.setValues(coordinator.get(), EditorThemePalette::githubLight(), wanted, [&reports] { ++reports; });
    EXPECT_EQ(surface.textSurface()->values().requestedSelection, wanted);
    EXPECT_EQ(surface.textSurface()->values().requestedViewState, coordinator->requestedViewState());
    EXPECT_TRUE(surface.textSurface()->values().isCompletionVisible);

    // A click on the popup's row: its selection is applied first and the view state waits.
    surface.acceptCompletion(0);
    ASSERT_TRUE(surface.completionSelectionToApply().has_value());
    EXPECT_EQ(coordinator->text(), QStringLiteral("int count = 0;\nint total = count"));
    surface.render();
    EXPECT_EQ(surface.textSurface()->values().requestedSelection, surface.completionSelectionToApply());
    EXPECT_FALSE(surface.textSurface()->values().requestedViewState.has_value());

    // One report clears both: the embedder's selection is not applied afterwards.
    surface.selectionApplied();
    EXPECT_EQ(reports, 1);
    // The embedder's selection is not withdrawn by a new setValues, so it would come back in this
    // render if the report had cleared the completion's alone. The view state that waited is
    // handed over again.
    surface.render();
    EXPECT_FALSE(surface.textSurface()->values().requestedSelection.has_value());
    EXPECT_EQ(surface.textSurface()->values().requestedViewState, coordinator->requestedViewState());
}

TEST(BasicEditorReferenceEditorPreviewUiTest, ShowsTheOwningEditorAnotherFileOrThePlaceholder)
{
    QTemporaryDir directory;
    const QString ownPath = directory.filePath(QStringLiteral("point.cpp"));
    const QString otherPath = directory.filePath(QStringLiteral("use.cpp"));
    {
        // The inner block closes the file, which flushes the write, before the preview reads it.
        QFile out(otherPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x\nPoint p{1, 2};\n");
    }
    // The text lives in this coordinator alone, as point.cpp is not written to the directory. A
    // preview that opened the path instead would have nothing to show.
    auto owning = makeCoordinator(longSource(), ownPath);
    BasicEditorReferenceEditorPreview preview;
    preview.resize(500, 200);
    preview.show();

    preview.setValues(owning.get(), std::nullopt, std::nullopt, EditorThemePalette::githubLight());
    EXPECT_TRUE(preview.showsPlaceholder());

    // A reference in the owning document shows its coordinator with the range requested.
    preview.setValues(owning.get(), locationIn(ownPath, 2, 9, 10), std::nullopt, EditorThemePalette::githubLight());
    EXPECT_EQ(preview.shownCoordinator(), owning.get());
    EXPECT_FALSE(preview.surface()->isHidden());
    EXPECT_EQ(preview.surface()->textSurface()->values().requestedSelection, EditorSelection(23, 1));
    EXPECT_EQ(preview.state().externalCoordinator(), nullptr);

    // One in another file gets a coordinator of its own over that file (once read, off the main
    // thread), selected there.
    preview.setValues(owning.get(), locationIn(otherPath, 2, 5, 9), std::nullopt, EditorThemePalette::githubLight());
    // The coordinator is there as soon as the values are set, before its text has been read, so
    // the pointer is checked first and the text waited for.
    EditorCoordinator* external = preview.shownCoordinator();
    ASSERT_NE(external, nullptr);
    EXPECT_NE(external, owning.get());
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return external->text() == QStringLiteral("x\nPoint p{1, 2};\n"); }, std::chrono::seconds(10)));
    EXPECT_EQ(preview.surface()->textSurface()->values().requestedSelection, EditorSelection(6, 4));
    EXPECT_EQ(preview.surface()->coordinator(), external);
    EXPECT_EQ(preview.surface()->gutterColumn()->values().lineNumbers.size(), external->buffer().lineCount());

    const qint64 externalRevision = external->renderRevision();
    const FileEditorState externalState = external->state();
    // A third file: its own fresh coordinator stands at the same revision and state as the one before,
    // yet the gutter shows the new document's lines, not the cached ones.
    const QString thirdPath = directory.filePath(QStringLiteral("more.cpp"));
    {
        QFile out(thirdPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("a\nb\nc\nd\nPoint q{3, 4};\nf\ng\n");
    }
    preview.setValues(owning.get(), locationIn(thirdPath, 5, 1, 6), std::nullopt, EditorThemePalette::githubLight());
    EditorCoordinator* third = preview.shownCoordinator();
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return third->text() == QStringLiteral("a\nb\nc\nd\nPoint q{3, 4};\nf\ng\n"); }, std::chrono::seconds(10)));
    // This equality is what makes the case hard: a cache comparing just revision and state would
    // take the third document for the second and keep its rows.
    EXPECT_EQ(third->renderRevision(), externalRevision);
    EXPECT_EQ(third->state(), externalState);
    EXPECT_EQ(preview.surface()->gutterColumn()->values().lineNumbers.size(), third->buffer().lineCount());
    // The second file has at most three lines, so the gutter count above cannot be met by its
    // rows.
    EXPECT_GT(third->buffer().lineCount(), 5);
}

// The references panel previewing a reference in the editor's own document shows the editor's
// coordinator. Neither the editor's focus requests nor the previewed range reach the editor through
// it: the keys stay where the user is, the caret where it was, and the next key typed there replaces
// nothing. Escape, from the rows or from the preview's text, closes the panel and gives the keys back.
TEST(BasicEditorReferenceEditorPreviewUiTest, APreviewOfTheOwnDocumentLeavesTheEditorItsKeysAndCaret)
{
    enum class Road { rows, previewText };
    for (const Road road : {Road::rows, Road::previewText}) {
        QTemporaryDir directory;
        const QString ownPath = directory.filePath(QStringLiteral("a.cpp"));
        auto owning = makeCoordinator(QStringLiteral("Qint main() {\n    return 0;\n}\n"), ownPath);
        owning->updateSelection(14, 0);

        // Declared after owning, so the window and its panel are destroyed first, while the
        // coordinator they point to still exists.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Stands for the editor's text, which holds the keys.
        auto* editorText = new QLineEdit(&window);
        int closes = 0;
        auto* panel = new BasicEditorReferencesPanel(owning.get(), &window);
        panel->setMinimumHeight(200);
        layout->addWidget(editorText);
        layout->addWidget(panel);
        window.resize(900, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        editorText->setFocus();
        ASSERT_TRUE(kestrova::testing::waitUntil([&] { return QApplication::focusWidget() == editorText; },
                                                 std::chrono::milliseconds(5000)));
        // The editor's own request for the keys, made when the search went out.
        owning->focusEditor(FocusReason::userInteraction());
        // Kept to compare ids later: closing the panel has to make a new request, not leave this
        // one standing.
        const std::optional<FocusRequest> asked = owning->requestedFocus();

        const EditorReferenceLocation reference = locationIn(ownPath, 1, 1, 4); // "Qin"
        EditorReferencesState state;
        state.finishLoading(QStringLiteral("References to Qint"), {reference}, {});
        BasicEditorReferencesPanelValues values;
        values.state = std::move(state);
        values.theme = EditorThemePalette::githubLight();
        values.height = 200;
        values.onClose = [&closes] { ++closes; };
        panel->setValues(std::move(values));
        BasicEditorReferenceEditorPreview* preview = panel->preview();
        // An empty requestedSelection means the preview is done with its range. Checked earlier,
        // the focus and caret could look untouched just because nothing had been applied yet.
        ASSERT_TRUE(kestrova::testing::waitUntil(
            [&] {
                return preview->surface()->textSurface() != nullptr && !preview->state().requestedSelection();
            },
            std::chrono::milliseconds(5000)));
        settle();

        EXPECT_EQ(QApplication::focusWidget(), editorText);
        EXPECT_FALSE(preview->surface()->holdsKeyboard());
        EXPECT_EQ(owning->documentSession().selection(), EditorSelection(14, 0));
        EXPECT_EQ(owning->text(), QStringLiteral("Qint main() {\n    return 0;\n}\n"));

        QWidget* escapeTarget = road == Road::rows
            ? static_cast<QWidget*>(panel->rowList())
            : static_cast<QWidget*>(preview->surface()->textSurface()->textView());
        escapeTarget->setFocus();
        ASSERT_TRUE(kestrova::testing::waitUntil([&] { return QApplication::focusWidget() == escapeTarget; },
                                                 std::chrono::milliseconds(5000)));
        QTest::keyClick(escapeTarget, Qt::Key_Escape);
        // The callback just counts, so the focus request checked next does not come from the
        // test's own handler.
        EXPECT_EQ(closes, 1) << int(road);
        ASSERT_TRUE(owning->requestedFocus().has_value());
        EXPECT_NE(owning->requestedFocus()->id, asked->id);
        // The preview shares the coordinator, so the target is checked too: the keys have to go to
        // the editor's own text.
        EXPECT_EQ(owning->requestedFocus()->targetID, owning->localFocusTargetID());
        EXPECT_EQ(owning->text(), QStringLiteral("Qint main() {\n    return 0;\n}\n"));
    }
}
