/*
 * Drives a text surface and its text view against a live coordinator, with no content view in
 * between. The harness turns the coordinator's state into a values snapshot and hands it to the
 * surface; the callbacks in that snapshot carry typing, selection, scrolling and key requests
 * back, and either record them or pass them to the coordinator. The harness does not watch the
 * coordinator, so a change made there reaches the view only after render(). Tests that care about
 * what happens between a key and the next render send the key through QTest directly; the others
 * use key(), which renders afterwards. Reports that the surface defers need processEvents() before
 * they can be checked.
 */
#include "EditorUI/BasicEditorGutterColumn.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorNativeTextView.h"
#include "EditorUI/BasicEditorTextSurface.h"
#include "EditorUI/EditorCoordinator.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

// Every harness opens the same document identifier and name; only the language varies, which is
// what decides whether the text is coloured.
EditorDocumentDescriptor document(EditorLanguageIdentifier language = EditorLanguageIdentifier::cpp)
{
    return EditorDocumentDescriptor(EditorDocumentID(QStringLiteral("file:///demo/main.cpp")), QStringLiteral("main.cpp"),
                                    language);
}

// A text surface fed from a real coordinator the way the content view feeds it.
struct SurfaceHarness {
    // Declared before the window so that it is destroyed after it: the surface inside the window
    // is given this object's address.
    EditorCoordinator coordinator;
    QWidget window;
    // Owned by the window through its Qt parent, so nothing here deletes it.
    BasicEditorTextSurface* surface = nullptr;
    QList<qint64> completionRequests;
    QList<qint64> definitionRequests;
    QList<qint64> referencesRequests;
    QList<QPointF> caretPoints;
    QList<QPointF> scrollOrigins;
    // Counts reports that a requested selection was applied, not selection changes in general.
    int selectionApplied = 0;
    int viewStateApplied = 0;
    int smartEdits = 0;
    // Reaches the surface only through values(); changing it does not resize the window, and it
    // takes effect at the next render.
    double viewportWidth = 600;
    // Left empty, completion keys go to the coordinator. It is looked up when the key arrives, so
    // a test can set it after construction without rendering.
    std::function<BasicEditorCompletionKeyResult(const QString&)> completionKey;
    // Left empty, smart edits go to the coordinator. A function that returns nullopt is a
    // different case: it says there is no smart edit, and the view must handle the key itself.
    std::function<std::optional<EditorSmartEdit>(EditorSmartEditCommand, EditorSelection)> smartEdit;

    // The surface needs values to be constructed, so values() runs before the surface exists and
    // must not use it. The render at the end feeds it again once the window is shown and the view
    // has been given focus.
    explicit SurfaceHarness(const QString& text, EditorLanguageIdentifier language = EditorLanguageIdentifier::cpp)
        : coordinator(text, document(language), EditorThemeMode::tokyoNight, true, nullptr)
    {
        surface = new BasicEditorTextSurface(values(), &window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(surface);
        window.resize(600, 300);
        window.show();
        surface->textView()->setFocus();
        render();
    }

    BasicEditorKeyHandlingTextView& view() const { return *surface->textView(); }

    // Takes a fresh snapshot at each call. Tests that need something unusual change a copy and
    // pass it to setValues() themselves; a later render() replaces such changes with the harness's
    // own values.
    BasicEditorTextSurfaceValues values()
    {
        BasicEditorTextSurfaceValues values;
        values.coordinator = &coordinator;
        values.buffer = coordinator.sharedBuffer();
        values.mode = coordinator.lineLayoutMode();
        values.theme = coordinator.theme().colors();
        values.isEditable = coordinator.isEditable();
        values.language = coordinator.document().language;
        values.contentRevision = coordinator.contentRevision();
        values.isCompletionVisible = coordinator.completionState().isActive();
        values.viewportWidth = viewportWidth;
        values.requestedSelection = coordinator.requestedSelection();
        values.requestedViewState = coordinator.requestedViewState();
        values.requestedFocus = coordinator.requestedFocus();
        values.onScrollChange = [this](QPointF origin) { scrollOrigins.append(origin); };
        values.onCompletionRequest = [this](qint64 offset) { completionRequests.append(offset); };
        values.onCompletionKey = [this](const QString& name) {
            return completionKey ? completionKey(name) : coordinator.handleCompletionKey(name);
        };
        // Counted before the choice is made, so a smart edit that is declined counts too. An
        // unchanged count therefore means the command never got this far.
        values.onSmartEdit = [this](EditorSmartEditCommand command, EditorSelection selection) {
            ++smartEdits;
            if (smartEdit) {
                return smartEdit(command, selection);
            }
            return std::optional<EditorSmartEdit>(coordinator.smartEdit(command, selection.location, selection.length));
        };
        values.onDefinitionRequest = [this](qint64 offset) { definitionRequests.append(offset); };
        values.onReferencesRequest = [this](qint64 offset) { referencesRequests.append(offset); };
        values.onTextDidChange = [this](qint64 offset) { coordinator.refilterCompletion(offset); };
        values.onCaretRectChange = [this](QPointF point) { caretPoints.append(point); };
        // Keeps the document's view state in step with the view's selection; several tests read it
        // back through viewState().
        values.onSelectionChange = [this](EditorSelection selection) {
            coordinator.updateSelection(selection.location, selection.length);
        };
        // The request has to be withdrawn once applied, otherwise each later snapshot would carry
        // it again.
        values.onSelectionApplied = [this] {
            ++selectionApplied;
            coordinator.clearRequestedSelection();
        };
        values.onViewStateApplied = [this] {
            ++viewStateApplied;
            coordinator.clearRequestedViewState();
        };
        return values;
    }

    void render() { surface->setValues(values()); }
    // Renders after the key so that an edit the coordinator made in response is also shown by the
    // view before the test looks.
    void key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(&view(), static_cast<Qt::Key>(key), modifiers);
        render();
    }
};

// Gives the first occurrence, or -1 when the part is absent, so the parts looked up must occur in
// the text.
qint64 offsetOf(const QString& text, const QString& part)
{
    return text.indexOf(part);
}

} // namespace

// MARK: the text surface over a coordinator

TEST(BasicEditorTextSurfaceUiTest, TypingReachesTheCoordinatorOnceAndItsEchoIsNotPushedBack)
{
    SurfaceHarness harness(QStringLiteral("int main() {}\n"));
    int documentChanges = 0;
    // Counts what the document hears: two keystrokes must give exactly two changes, which an echo
    // sent back as a new edit would exceed.
    harness.coordinator.setDocumentChangeHandler([&](const EditorDocumentSessionChange&, const TextBuffer&) { ++documentChanges; });
    harness.view().setSelectedRange(EditorSelection(3, 0));
    const qint64 revision = harness.coordinator.contentRevision();

    QTest::keyClicks(&harness.view(), QStringLiteral("xy"));
    EXPECT_EQ(harness.coordinator.text(), QStringLiteral("intxy main() {}\n"));
    EXPECT_EQ(documentChanges, 2);
    EXPECT_EQ(harness.coordinator.contentRevision(), revision + 2);
    // The caret started at 3 and two characters were typed, so it stands at 5.
    EXPECT_EQ(harness.coordinator.viewState().selection, EditorSelection(5, 0));

    // This snapshot carries the text the view already holds. Taking it must leave both the text
    // and the caret at 5 as they are.
    harness.render();
    EXPECT_EQ(harness.view().string(), QStringLiteral("intxy main() {}\n"));
    EXPECT_EQ(harness.view().selectedRange(), EditorSelection(5, 0));
    // The view shows the document's own revision; the history is the document's.
    EXPECT_EQ(harness.surface->textViewCoordinator()->shownTextRevision(), harness.coordinator.buffer().revision());
    EXPECT_TRUE(harness.coordinator.documentSession().canUndo());
    EXPECT_FALSE(harness.view().canUndo());
    EXPECT_EQ(harness.surface->textViewCoordinator()->appliedContentRevision(), harness.coordinator.contentRevision());

    // One undo takes back both typed characters, and it works although the view has no history of
    // its own: the key has to reach the document's.
    harness.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(harness.coordinator.text(), QStringLiteral("int main() {}\n"));
}

TEST(BasicEditorTextSurfaceUiTest, AnOutsideChangeIsPushedWithTheSelectionClampedToIt)
{
    SurfaceHarness harness(QStringLiteral("0123456789abcdef"));
    harness.view().setSelectedRange(EditorSelection(10, 3));
    // The new text has 5 + 2 + 1 = 8 units, the CR and LF counting as one each. The old selection,
    // 10 to 13, lies wholly past its end and so becomes an empty one at 8.
    harness.coordinator.setText(QStringLiteral("short\r\nx"));
    harness.render();
    EXPECT_EQ(harness.view().string(), QStringLiteral("short\r\nx"));
    EXPECT_EQ(harness.view().selectedRange(), EditorSelection(8, 0));
}

TEST(BasicEditorTextSurfaceUiTest, AnotherCoordinatorAtTheSameRevisionBringsItsOwnText)
{
    SurfaceHarness harness(QStringLiteral("first document"));
    harness.view().setSelectedRange(EditorSelection(6, 3));
    EditorCoordinator other(QStringLiteral("second"), harness.coordinator.document(), EditorThemeMode::tokyoNight,
                            true, nullptr);
    // The precondition that gives the test its meaning: with equal revisions, comparing revisions
    // alone would take the second text as already shown.
    ASSERT_EQ(other.contentRevision(), harness.coordinator.contentRevision());
    BasicEditorTextSurfaceValues values = harness.values();
    values.coordinator = &other;
    values.buffer = other.sharedBuffer();
    harness.surface->setValues(values);
    EXPECT_EQ(harness.view().string(), QStringLiteral("second"));
    // Clamping the old selection to the six units of the new text would give (6, 0). Getting (0,
    // 0) shows that the selection is not carried over from one document to another.
    EXPECT_EQ(harness.view().selectedRange(), EditorSelection(0, 0));
}

TEST(BasicEditorTextSurfaceUiTest, ReturnAndShiftTabRunTheSmartEditsAndFallBackToPlainKeys)
{
    SurfaceHarness harness(QStringLiteral("    foo"));
    harness.view().setSelectedRange(EditorSelection(7, 0));
    harness.key(Qt::Key_Return);
    EXPECT_EQ(harness.smartEdits, 1);
    // The smart newline repeats the four spaces of indentation: 7 units, a line break and 4 spaces
    // put the caret at 12.
    EXPECT_EQ(harness.coordinator.text(), QStringLiteral("    foo\n    "));
    EXPECT_EQ(harness.view().string(), harness.coordinator.text());
    EXPECT_EQ(harness.view().selectedRange(), EditorSelection(12, 0));

    harness.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(harness.smartEdits, 2);
    EXPECT_EQ(harness.view().string(), harness.coordinator.text());
    // Only checks that some indentation went, not how much.
    EXPECT_LT(harness.coordinator.text().size(), 12);

    // Without a smart edit the text view inserts the newline itself.
    harness.smartEdit = [](EditorSmartEditCommand, EditorSelection) { return std::optional<EditorSmartEdit>(); };
    const QString before = harness.view().string();
    // With the caret at the start, the plain newline comes before everything and brings no
    // indentation with it.
    harness.view().setSelectedRange(EditorSelection(0, 0));
    harness.key(Qt::Key_Return);
    EXPECT_EQ(harness.coordinator.text(), QStringLiteral("\n") + before);

    // A read-only editor takes no edit from any key.
    harness.coordinator.setEditable(false);
    // Whether the text can be edited is part of the snapshot, so the view learns of it only here.
    harness.render();
    const int edits = harness.smartEdits;
    harness.key(Qt::Key_Return);
    harness.key(Qt::Key_Tab);
    // The keys are not even offered as smart edits, rather than being offered and then refused.
    EXPECT_EQ(harness.smartEdits, edits);
    EXPECT_EQ(harness.coordinator.text(), QStringLiteral("\n") + before);
}

TEST(BasicEditorTextSurfaceUiTest, NamedKeysAskForCompletionDefinitionAndReferencesAtTheCaret)
{
    SurfaceHarness harness(QStringLiteral("value.member"));
    harness.view().setSelectedRange(EditorSelection(6, 0));
    // Moves the caret from 6 to 5, which is the offset all three requests below must carry.
    QTest::keyClick(&harness.view(), Qt::Key_Left);
    processEvents();
    // With no completion list shown, caret moves are not reported.
    EXPECT_TRUE(harness.caretPoints.isEmpty());

    harness.key(Qt::Key_Space, Qt::ControlModifier);
    harness.key(Qt::Key_F12);
    harness.key(Qt::Key_F12, Qt::ShiftModifier);
    // The window's keys are no editor keys.
    harness.key(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    harness.key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(harness.completionRequests, QList<qint64>{5});
    EXPECT_EQ(harness.definitionRequests, QList<qint64>{5});
    EXPECT_EQ(harness.referencesRequests, QList<qint64>{5});
    // The completion request forces a caret report: below the caret's row, 4 points down.
    ASSERT_FALSE(harness.caretPoints.isEmpty());
    // The caret is on the first row, whose bottom lies at 18, so the point is at 22.
    EXPECT_EQ(harness.caretPoints.first().y(), 18 + 4);
    EXPECT_EQ(harness.view().string(), QStringLiteral("value.member"));
}

TEST(BasicEditorTextSurfaceUiTest, AnAcceptedCompletionReplacesTheTextWithItsSelection)
{
    SurfaceHarness harness(QStringLiteral("val"));
    harness.view().setSelectedRange(EditorSelection(3, 0));
    QStringList offered;
    // Stands in for a completion list: it takes Down without an edit, takes Return with one, and
    // leaves other keys to the editor.
    harness.completionKey = [&](const QString& name) {
        offered.append(name);
        if (name == QLatin1String("down")) {
            return BasicEditorCompletionKeyResult::consumed();
        }
        if (name == QLatin1String("return")) {
            // The handler changes the document itself; the result it returns tells the view the
            // same text and where the caret goes, here 6, between the parentheses.
            harness.coordinator.setTextWithoutAutomaticCompletion(QStringLiteral("value()"));
            return BasicEditorCompletionKeyResult::consumed(TextEditResult(QStringLiteral("value()"), EditorSelection(6, 0)));
        }
        return BasicEditorCompletionKeyResult::ignored();
    };
    harness.key(Qt::Key_Down);
    EXPECT_EQ(harness.view().caretOffset(), 3);
    harness.key(Qt::Key_Return);
    EXPECT_EQ(offered, QStringList({QStringLiteral("down"), QStringLiteral("return")}));
    // Completion is asked first, so a Return it consumes must not also run the smart newline.
    EXPECT_EQ(harness.smartEdits, 0);
    EXPECT_EQ(harness.view().string(), QStringLiteral("value()"));
    EXPECT_EQ(harness.view().selectedRange(), EditorSelection(6, 0));
    EXPECT_EQ(harness.coordinator.text(), QStringLiteral("value()"));
    EXPECT_EQ(harness.coordinator.viewState().selection, EditorSelection(6, 0));
}

TEST(BasicEditorTextSurfaceUiTest, RequestedViewStateIsClampedAndReportedAppliedOnTheNextTurn)
{
    QStringList lines;
    for (int line = 0; line < 100; ++line) {
        lines.append(QStringLiteral("line %1").arg(line));
    }
    SurfaceHarness harness(lines.join(QLatin1Char('\n')));
    const qint64 length = harness.coordinator.text().size();
    // Every part is out of range on purpose: the length runs past the end and is cut to what
    // remains after 20, the x of -40 becomes 0, and the huge y becomes the scroll bar's maximum.
    harness.coordinator.setRequestedViewState(EditorViewState::unclamped(EditorSelection::unclamped(20, 100'000), -40, 1.0e9));
    harness.render();
    EXPECT_EQ(harness.view().selectedRange(), EditorSelection(20, length - 20));
    EXPECT_EQ(harness.view().scrollOrigin().x(), 0);
    EXPECT_EQ(harness.view().scrollOrigin().y(), harness.view().verticalScrollBar()->maximum());
    EXPECT_GT(harness.view().scrollOrigin().y(), 0);
    // The state is applied during the render, but the report waits for the event loop, so the
    // coordinator's request is not cleared in the middle of the render.
    EXPECT_EQ(harness.viewStateApplied, 0);
    processEvents();
    EXPECT_EQ(harness.viewStateApplied, 1);
    EXPECT_EQ(harness.coordinator.requestedViewState(), std::nullopt);
    ASSERT_FALSE(harness.scrollOrigins.isEmpty());
    EXPECT_EQ(harness.scrollOrigins.last().y(), harness.view().scrollOrigin().y());

    // The selection is on the first line while the view is at the bottom, so applying it must also
    // scroll back to the top.
    harness.coordinator.setRequestedSelection(EditorSelection(3, 2));
    harness.render();
    EXPECT_EQ(harness.view().selectedRange(), EditorSelection(3, 2));
    EXPECT_EQ(harness.view().scrollOrigin().y(), 0);
    processEvents();
    EXPECT_EQ(harness.selectionApplied, 1);
    EXPECT_EQ(harness.coordinator.requestedSelection(), std::nullopt);
}

// A key handled after a requested selection was applied but before the event loop turned (input
// queued on a loaded machine) moved the view's caret, and the document then heard of the selection
// as applied: typing went to the view's caret, while a reload put it back where the document had it.
TEST(BasicEditorTextSurfaceUiTest, AKeyBeforeTheAppliedSelectionIsReportedKeepsItsMoveInTheDocument)
{
    SurfaceHarness harness(QStringLiteral("abc def"));
    // Both kinds of request are tried on one harness. The first pass leaves the caret at 7, so the
    // second request for 0 is again a real move.
    for (const bool wholeViewState : {false, true}) {
        SCOPED_TRACE(wholeViewState ? "view state" : "selection");
        if (wholeViewState) {
            harness.coordinator.setRequestedViewState(EditorViewState::unclamped(EditorSelection::unclamped(0, 0), 0, 0));
        } else {
            harness.coordinator.setRequestedSelection(EditorSelection(0, 0));
        }
        harness.render();
        ASSERT_EQ(harness.view().selectedRange(), EditorSelection(0, 0));
        // Sent straight after the render, with no processEvents() between, so the report of the
        // applied selection is still waiting when the caret moves to the end.
        QTest::keyClick(&harness.view(), Qt::Key_End);
        // The late report arrives here and must not put the document's selection back to 0; both
        // sides have to end at 7, the length of the text.
        processEvents();
        EXPECT_EQ(harness.view().selectedRange(), EditorSelection(7, 0));
        EXPECT_EQ(harness.coordinator.viewState().selection, EditorSelection(7, 0));
    }
}

TEST(BasicEditorTextSurfaceUiTest, AFocusRequestIsCarriedOutOncePerId)
{
    SurfaceHarness harness(QStringLiteral("text"));
    auto* other = new QLineEdit(&harness.window);
    harness.window.layout()->addWidget(other);
    other->show();
    // A widget has keyboard focus only in the active window, so the focus checks depend on this.
    QApplication::setActiveWindow(&harness.window);
    other->setFocus();
    ASSERT_TRUE(other->hasFocus());

    const FocusRequest request{QUuid::createUuid(), harness.coordinator.localFocusTargetID(), FocusReason(QStringLiteral("test"))};
    harness.coordinator.setRequestedFocus(request);
    harness.render();
    EXPECT_TRUE(harness.view().hasFocus());
    other->setFocus();
    // The harness has not withdrawn the request, so this render may carry it a second time; the
    // same id must not take the focus back from the line edit.
    harness.render();
    EXPECT_TRUE(other->hasFocus());
    // Target and reason stay the same and only the id is new, which is enough to make it a request
    // of its own.
    harness.coordinator.setRequestedFocus(FocusRequest{QUuid::createUuid(), request.targetID, request.reason});
    harness.render();
    EXPECT_TRUE(harness.view().hasFocus());

    // A request made while the text view is hidden waits for it, unless it is withdrawn meanwhile
    // (the keys went elsewhere): then the view showing later leaves them there.
    other->setFocus();
    harness.view().hide();
    harness.coordinator.setRequestedFocus(FocusRequest{QUuid::createUuid(), request.targetID, request.reason});
    harness.render();
    harness.coordinator.setRequestedFocus(std::nullopt);
    harness.render();
    harness.view().show();
    processEvents();
    EXPECT_TRUE(other->hasFocus());
}

TEST(BasicEditorTextSurfaceUiTest, WidthChangesOnlyUpdateTheGeometryWhileThemeAndFoldChangesRestyle)
{
    SurfaceHarness harness(QStringLiteral("int a;\nint b;\n{\n x;\n}\n"));
    harness.coordinator.setLineLayoutMode(EditorLineLayoutMode::fullLineWidth);
    harness.render();
    BasicEditorNativeTextViewCoordinator& textCoordinator = *harness.surface->textViewCoordinator();
    // Read after the layout mode was changed and rendered, so that restyling for it is not counted
    // below.
    const qint64 restyles = textCoordinator.styleRefreshCount();

    harness.viewportWidth = 420;
    harness.render();
    EXPECT_EQ(textCoordinator.styleRefreshCount(), restyles);
    EXPECT_EQ(harness.view().textContainerWidth(), 420);

    // Any colour counts, syntax colours included.
    EditorThemePalette recoloured = harness.coordinator.theme().colors();
    recoloured.keywordColor = QColor(1, 2, 3);
    EXPECT_NE(BasicEditorTextRenderConfiguration::themeIdentifierOf(recoloured),
              BasicEditorTextRenderConfiguration::themeIdentifierOf(harness.coordinator.theme().colors()));

    harness.coordinator.setThemeMode(EditorThemeMode::githubLight);
    harness.render();
    // Exactly one more: a theme change must restyle, and must not do so twice.
    EXPECT_EQ(textCoordinator.styleRefreshCount(), restyles + 1);
    EXPECT_EQ(harness.view().colors(), harness.coordinator.theme().colors());

    BasicEditorTextSurfaceValues values = harness.values();
    values.foldedRanges = {FoldingRange(3, 5, FoldingRange::Kind::braces)};
    harness.surface->setValues(values);
    EXPECT_EQ(textCoordinator.styleRefreshCount(), restyles + 2);
    EXPECT_TRUE(harness.view().isLineHidden(4));
}

TEST(BasicEditorTextSurfaceUiTest, VisibleLinesAreColouredAndRecolouredAfterAnEdit)
{
    const QString text = QStringLiteral("int main() {\n  return 42; // done\n}\n");
    SurfaceHarness harness(text);
    const EditorThemePalette colors = harness.coordinator.theme().colors();
    BasicEditorKeyHandlingTextView& view = harness.view();
    // Checked without waiting: the visible lines must have their colours as soon as the harness is
    // built.
    EXPECT_EQ(view.foregroundAt(offsetOf(text, QStringLiteral("return"))), colors.keywordColor);
    EXPECT_EQ(view.foregroundAt(offsetOf(text, QStringLiteral("42"))), colors.numberColor);
    EXPECT_EQ(view.foregroundAt(offsetOf(text, QStringLiteral("done"))), colors.commentColor);

    view.setSelectedRange(EditorSelection(0, 0));
    QTest::keyClicks(&view, QStringLiteral("static "));
    harness.render();
    // Colours may follow an edit with a delay, so this polls. Offset 1 lies inside the newly typed
    // keyword.
    ASSERT_TRUE(waitUntil([&] { return view.foregroundAt(1) == colors.keywordColor; }));
    // The typed text moved this word by 7, so its offset is looked up in the view's present text.
    EXPECT_EQ(view.foregroundAt(offsetOf(view.string(), QStringLiteral("return"))), colors.keywordColor);

    // Plain text gets no colours at all.
    SurfaceHarness plain(text, EditorLanguageIdentifier::plaintext);
    EXPECT_TRUE(plain.view().colorRuns().isEmpty());
}

TEST(BasicEditorTextSurfaceUiTest, ScrollingReportsTheOriginOnceAndMovesTheGutterRows)
{
    QStringList lines;
    for (int line = 0; line < 200; ++line) {
        lines.append(QStringLiteral("row %1").arg(line));
    }
    SurfaceHarness harness(lines.join(QLatin1Char('\n')));
    // Links two widgets that do not know each other: the scroll callback below writes the offset,
    // and the gutter is given the bridge as its source.
    auto bridge = std::make_shared<BasicEditorScrollBridge>();
    BasicEditorGutterColumnValues gutter;
    gutter.lineNumbers = BasicEditorShownLines::all(200);
    gutter.width = 82.5;
    gutter.minimumHeight = 300;
    gutter.drawsViewportOnly = true;
    gutter.viewportOffsetSource = bridge;
    BasicEditorGutterColumn column(gutter);
    BasicEditorTextSurfaceValues values = harness.values();
    // Replaces the harness's own callback, so this test must not call render() afterwards: that
    // would put the old callback back and cut the gutter off.
    values.onScrollChange = [&](QPointF origin) {
        harness.scrollOrigins.append(origin);
        bridge->setVerticalOffset(origin.y());
    };
    harness.surface->setValues(values);
    processEvents();
    // Drops anything reported while setting up, so that the list holds only the scrolls made
    // below.
    harness.scrollOrigins.clear();

    harness.view().scrollToOrigin(QPointF(0, 180));
    // Scrolling to where the view already is must report nothing, hence the single entry expected.
    harness.view().scrollToOrigin(QPointF(0, 180));
    EXPECT_EQ(harness.scrollOrigins, QList<QPointF>{QPointF(0, 180)});
    EXPECT_EQ(column.canvas()->viewportOffset(), 180);
    EXPECT_EQ(column.canvas()->row(10).originY - column.canvas()->viewportOffset(), 0);
    EXPECT_EQ(harness.view().lineAtY(harness.view().scrollOrigin().y()), 11);
}
