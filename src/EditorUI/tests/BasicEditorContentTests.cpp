/*
 * Drives the editor's content view and the widget around it against a real coordinator, with fixed
 * providers in place of a language server. A fixture writes two small files, builds the
 * coordinator and shows the view; a test then changes the coordinator or calls a view's callbacks,
 * lets the event loop run through `settle`, and compares geometry, passed values or grabbed
 * pixels. Expected offsets count from 0, while editor ranges count lines and columns from 1.
 */
#include "EditorUI/BasicEditorBottomBar.h"
#include "EditorUI/BasicEditorCompletionPopup.h"
#include "EditorUI/BasicEditorContent.h"
#include "EditorUI/BasicEditorGutterColumn.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorReferencesPanel.h"
#include "EditorUI/BasicEditorSyncedGutterColumn.h"
#include "EditorUI/BasicEditorTextSurface.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/EditorSystemColorScheme.h"
#include "EditorUI/TavikTextEditor.h"
#include "Shell/ShellColorScheme.h"

#include "TestSupport/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// Answers a request with the list the test put in `answer`, whatever was asked, so the tests
// depend on no search.
class FixedReferenceProvider final : public ReferenceProvider {
public:
    QList<EditorReferenceLocation> answer;

    QCoro::Task<QList<EditorReferenceLocation>> references(EditorReferenceRequest, TextBuffer) override
    {
        // Copied before returning, so the result is separate from a list the test may change
        // later.
        const QList<EditorReferenceLocation> result = answer;
        co_return result;
    }
};

// The completion counterpart: the test sets the items beforehand and neither the prefix nor the
// caret position filters them here.
class FixedCompletionProvider final : public CompletionProvider {
public:
    QList<CompletionItem> answer;

    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest, TextBuffer) override
    {
        const QList<CompletionItem> result = answer;
        co_return result;
    }
};

// One string serves as id, label and inserted text, so a test can look for the label in the
// document after accepting the item.
CompletionItem item(const QString& label)
{
    CompletionItem result;
    result.id = label;
    result.label = label;
    result.insertText = label;
    return result;
}

// Runs what the views left for the next event-loop turns.
void settle()
{
    // Several turns, because work done in one turn may post more work for the next.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
    }
}

QString cppSource(int extraLines = 0)
{
    QString text = QStringLiteral("#include <vector>\n"
                                  "\n"
                                  "int total(const std::vector<int>& items) {\n"
                                  "    int sum = 0;\n"
                                  "    for (int item : items) {\n"
                                  "        sum += item;\n"
                                  "    }\n"
                                  "    return sum;\n"
                                  "}\n");
    for (int line = 0; line < extraLines; ++line) {
        // `arg` replaces both occurrences of %1, so the first extra line reads `int value0 =
        // total({0});`.
        text += QStringLiteral("int value%1 = total({%1});\n").arg(line);
    }
    return text;
}

// Builds a range within one line whose end column lies just past the last character: column 5 with
// length 5 gives columns 5 to 10.
EditorReferenceLocation locationIn(const QString& path, qint64 line, qint64 column, qint64 length)
{
    EditorReferenceLocation location;
    location.document = EditorDocumentDescriptor::forFile(path);
    location.range = EditorRange(line, column, line, column + length);
    location.uri = QStringLiteral("file://") + path;
    return location;
}

// A C++ file on disk, its coordinator and a content view of 800 × `height`.
struct ContentFixture {
    // Declared first and so destroyed last: the files stay until the coordinator and the view are
    // gone.
    QTemporaryDir directory;
    QString path;
    QString otherPath;
    // Collects what the coordinator sends to its host, so a test can check that something was, or
    // was not, passed on.
    QList<EditorHostCommand> hostCommands;
    // Declared before `content`, so the view is destroyed ahead of the coordinator it shows.
    std::unique_ptr<EditorCoordinator> coordinator;
    std::shared_ptr<FixedReferenceProvider> references = std::make_shared<FixedReferenceProvider>();
    std::unique_ptr<BasicEditorContent> content;

    explicit ContentFixture(int height = 600, QString text = cppSource())
    {
        path = directory.filePath(QStringLiteral("total.cpp"));
        otherPath = directory.filePath(QStringLiteral("main.cpp"));
        write(path, text);
        write(otherPath, QStringLiteral("int main() {\n    return total({1, 2});\n}\n"));
        coordinator = std::make_unique<EditorCoordinator>(
            text, EditorDocumentDescriptor::forFile(path), EditorThemeMode::tokyoNight, true,
            [this](const EditorHostCommand& command) { hostCommands.append(command); });
        coordinator->setReferenceProvider(references);
        references->answer = {locationIn(path, 3, 5, 5), locationIn(otherPath, 2, 12, 5)};
        content = std::make_unique<BasicEditorContent>(coordinator.get());
        content->resize(800, height);
        content->show();
        // The first layout and render may be waiting in the event loop, and the tests measure
        // geometry right away.
        settle();
    }

    // A failed ASSERT leaves just this function, not the constructor or the test that called it.
    static void write(const QString& file, const QString& text)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }

    void findReferences()
    {
        kestrova::testing::runTask(coordinator->requestReferences(coordinator->text().indexOf(u"total"), true));
        settle();
    }
};

} // namespace

TEST(BasicEditorContentUiTest, LayoutLimitsThePanelAndNeverGoesNegative)
{
    const struct {
        double width, height, gutter;
        bool open;
        double stored;
        // The four numbers are the editor's width, the largest panel height, the panel's height
        // and the editor's height. For 800 x 600 with a gutter of 75 and the panel closed: 800 -
        // 75 = 725, 600 - 24 - 120 = 456, 0 and 600 - 24 = 576.
        BasicEditorContentLayout expected;
    } cases[] = {
        // Closed: the editor takes all but the bottom bar.
        {800, 600, 75, false, 300, {725, 456, 0, 576}},
        // A short window: the largest panel is 180, not 156.
        {800, 300, 75, true, 300, {725, 180, 180, 96}},
        {800, 700, 75, true, 300, {725, 556, 300, 376}},
        // A stored height below the minimum is raised, one above the largest lowered.
        {800, 700, 75, true, 50, {725, 556, 180, 496}},
        {800, 700, 75, true, 900, {725, 556, 556, 120}},
        // A gutter wider than the window, a window shorter than the bar.
        {60, 20, 75, true, 300, {0, 180, 180, 0}},
    };
    // For a height of 300 the limit 300 - 24 - 120 = 156 is raised to the minimum panel of 180,
    // leaving the editor 300 - 24 - 180 = 96. For 60 x 20 both editor sizes would be negative and
    // stop at 0.
    for (const auto& testCase : cases) {
        EXPECT_EQ(BasicEditorContentLayout::make(testCase.width, testCase.height, testCase.gutter, testCase.open,
                                                 testCase.stored),
                  testCase.expected)
            << testCase.width << " x " << testCase.height;
    }
}

TEST(BasicEditorContentUiTest, ReferencesPanelComesAndGoesWithTheResult)
{
    ContentFixture fixture;
    BasicEditorReferencesPanel* panel = fixture.content->referencesPanel();
    // Without a result the panel exists but takes no height, so the text gets the window's 600
    // less the bar's 24.
    EXPECT_EQ(panel->height(), 0);
    EXPECT_EQ(fixture.content->textSurface()->height(), 576);
    EXPECT_EQ(fixture.content->bottomBar()->geometry(), QRect(0, 576, 800, 24));

    fixture.findReferences();
    ASSERT_TRUE(fixture.coordinator->referencesState().isOpen);
    // The open panel takes its 300 from the text: 576 - 300 = 276, which is both the text's height
    // and the panel's top.
    EXPECT_EQ(panel->geometry(), QRect(0, 276, 800, 300));
    EXPECT_EQ(fixture.content->textSurface()->height(), 276);
    EXPECT_EQ(fixture.content->gutterColumn()->height(), 276);
    EXPECT_EQ(panel->resultKind(), BasicEditorReferencesPanel::ResultKind::results);
    EXPECT_EQ(panel->values().height, 300);

    // Opening a reference in this document selects it here and asks for focus.
    const QList<BasicEditorReferencesTree::Node> rows = panel->rows();
    // Rows that carry no location are passed over; the document id tells this file's reference
    // from the other one.
    const auto own = std::find_if(rows.cbegin(), rows.cend(), [&](const BasicEditorReferencesTree::Node& node) {
        return node.location && node.location->document.id == fixture.coordinator->document().id;
    });
    ASSERT_NE(own, rows.cend());
    panel->activateNode(*own);
    ASSERT_TRUE(fixture.coordinator->requestedSelection().has_value());
    EXPECT_EQ(fixture.coordinator->requestedSelection()->location, fixture.coordinator->text().indexOf(u"total"));
    // A jump inside the document stays between coordinator and view, so the host must hear nothing
    // of it.
    EXPECT_TRUE(fixture.hostCommands.isEmpty());
    // One in another file goes to the host.
    const auto other = std::find_if(rows.cbegin(), rows.cend(), [&](const BasicEditorReferencesTree::Node& node) {
        return node.location && node.location->document.id != fixture.coordinator->document().id;
    });
    ASSERT_NE(other, rows.cend());
    panel->activateNode(*other);
    // Exactly one command: the earlier jump inside the document added none.
    EXPECT_EQ(fixture.hostCommands.size(), 1);

    // The close button closes the references in the coordinator; the panel shrinks to nothing.
    panel->closeButton()->click();
    // The state closes at once on the click, while the layout follows after the event loop has
    // run.
    EXPECT_FALSE(fixture.coordinator->referencesState().isOpen);
    settle();
    EXPECT_EQ(panel->height(), 0);
    EXPECT_EQ(fixture.content->textSurface()->height(), 576);
}

TEST(BasicEditorContentUiTest, DraggedPanelHeightIsClampedToTheWindow)
{
    // In a window of 300 the panel's largest height equals its minimum of 180, so the initial 300
    // is cut down and the text keeps 96.
    ContentFixture fixture(300);
    fixture.findReferences();
    BasicEditorReferencesPanel* panel = fixture.content->referencesPanel();
    EXPECT_EQ(panel->height(), 180);
    EXPECT_EQ(fixture.content->textSurface()->height(), 96);

    // Upwards past the limit: stored as the largest height of this window.
    panel->resizeDragChanged(-500);
    panel->resizeDragEnded();
    EXPECT_EQ(fixture.content->referencesPanelHeight(), 180);

    fixture.content->resize(800, 700);
    settle();
    panel->resizeDragChanged(-100);
    panel->resizeDragEnded();
    // 180 + 100 = 280 shows that the clamped height was stored. Had the drag past the limit been
    // kept, this larger window would allow up to 700 - 24 - 120 = 556.
    EXPECT_EQ(fixture.content->referencesPanelHeight(), 280);
    EXPECT_EQ(panel->height(), 280);
    // Downwards below the minimum: 180.
    panel->resizeDragChanged(230);
    panel->resizeDragEnded();
    EXPECT_EQ(fixture.content->referencesPanelHeight(), 180);
    EXPECT_EQ(panel->height(), 180);
    EXPECT_EQ(fixture.content->textSurface()->height(), 700 - 24 - 180);
}

TEST(BasicEditorContentUiTest, CompletionPopupSitsAtTheCaretAndItsChoiceWinsOverAViewState)
{
    ContentFixture fixture;
    auto completions = std::make_shared<FixedCompletionProvider>();
    completions->answer = {item(QStringLiteral("items")), item(QStringLiteral("item_count"))};
    fixture.coordinator->setCompletionProvider(completions, std::nullopt);
    // The text ends in the unfinished word `it`, and the request is made at its end, so accepting
    // an item has two characters to replace.
    const QString text = fixture.coordinator->text() + QStringLiteral("int x = it");
    fixture.coordinator->setText(text);
    kestrova::testing::runTask(
        fixture.coordinator->requestCompletion(text.size(), CompletionTriggerKind::invoked, std::nullopt));
    settle();
    ASSERT_TRUE(fixture.coordinator->completionState().isActive());

    BasicEditorCompletionPopup* popup = fixture.content->completionPopup();
    BasicEditorTextSurface* surface = fixture.content->textSurface();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(surface->values().isCompletionVisible);
    const QPointF anchor(40, 54);
    // Calls the surface's callback directly, which places the caret at a known point without
    // depending on font metrics.
    surface->values().onCaretRectChange(anchor);
    // The anchor is in the surface's coordinates and the popup's position in the content's, so the
    // surface's own position is added.
    EXPECT_EQ(popup->pos(), surface->pos() + anchor.toPoint());
    EXPECT_EQ(fixture.content->completionAnchor(), anchor);
    // At the right edge it moves left and stays whole; near the bottom, above the line.
    const QRect area = surface->geometry();
    for (const QPointF edge : {QPointF(area.width() - 20, 54), QPointF(area.width() - 20, area.height() - 10)}) {
        surface->values().onCaretRectChange(edge);
        EXPECT_TRUE(area.contains(popup->geometry())) << popup->geometry().x() << "," << popup->geometry().y();
        // Both edges lie 20 from the right border, too little for the list, so its right side must
        // end up on the area's last column.
        EXPECT_EQ(popup->geometry().right(), area.right());
    }
    // First case: 390 + 260 exceeds 500, so x becomes 500 - 260 = 240 and y stays 10.
    EXPECT_EQ(BasicEditorContent::keptInside(QPoint(390, 10), QSize(260, 100), QRect(0, 0, 500, 300)), QPoint(240, 10));
    // A list of 260 can't fit a width of 200, so it starts at the left edge, x = 0. Vertically it
    // moves up to 300 - 100 = 200.
    EXPECT_EQ(BasicEditorContent::keptInside(QPoint(50, 250), QSize(260, 100), QRect(0, 0, 200, 300)), QPoint(0, 200));
    surface->values().onCaretRectChange(anchor);

    // A click on a row while a view state is waiting: the completion's selection goes first.
    fixture.coordinator->applyViewState(EditorViewState(EditorSelection(0, 0), 0, 0));
    // Confirms that the view state really is still waiting; otherwise the check of the order below
    // would prove nothing.
    ASSERT_TRUE(fixture.coordinator->requestedViewState().has_value());
    fixture.content->acceptCompletion(0);
    ASSERT_TRUE(fixture.content->completionSelectionToApply().has_value());
    // `left(size - 2)` drops the typed `it`, so the expected text ends in `int x = items`.
    EXPECT_EQ(fixture.coordinator->text(), fixture.coordinator->text().left(text.size() - 2) + QStringLiteral("items"));
    fixture.content->render();
    EXPECT_EQ(surface->values().requestedSelection, fixture.content->completionSelectionToApply());
    // The surface gets one request at a time: while the completion's selection is pending, the
    // view state is held back.
    EXPECT_FALSE(surface->values().requestedViewState.has_value());
    // The popup may stay visible for a while after the choice, so the test waits for it to go, for
    // up to ten seconds.
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return !popup->isVisible(); }, std::chrono::seconds(10)));

    // Plays the surface's report that the selection has been set. That clears the pending
    // selection, and the next render hands over the view state that had to wait.
    fixture.content->selectionApplied();
    EXPECT_FALSE(fixture.content->completionSelectionToApply().has_value());
    EXPECT_FALSE(fixture.coordinator->requestedSelection().has_value());
    fixture.content->render();
    EXPECT_EQ(surface->values().requestedViewState, fixture.coordinator->requestedViewState());
}

// Two views of one document (a split editor): the completion list shows in the view that asked
// only, and in a narrow view it narrows to fit its text area.
TEST(BasicEditorContentUiTest, TheCompletionListShowsOnlyInTheAskingViewAndFitsIt)
{
    ContentFixture fixture;
    // A second view on the fixture's coordinator; as a local declared after the fixture it is
    // destroyed before that coordinator.
    BasicEditorContent narrow(fixture.coordinator.get());
    // 230 is the width of the whole view, and the gutter takes its part, so the text area is
    // narrower still.
    narrow.resize(230, 600);
    narrow.show();
    settle();
    auto completions = std::make_shared<FixedCompletionProvider>();
    completions->answer = {item(QStringLiteral("items")), item(QStringLiteral("item_count"))};
    fixture.coordinator->setCompletionProvider(completions, std::nullopt);
    const QString text = fixture.coordinator->text() + QStringLiteral("int x = it");
    fixture.coordinator->setText(text);

    // Names the asking view before the request. Both views share one completion state, so this is
    // what decides where the list appears.
    fixture.coordinator->setCompletionView(fixture.content.get());
    kestrova::testing::runTask(
        fixture.coordinator->requestCompletion(text.size(), CompletionTriggerKind::invoked, std::nullopt));
    settle();
    ASSERT_TRUE(fixture.coordinator->completionState().isActive());
    EXPECT_TRUE(fixture.content->completionPopup()->isVisible());
    EXPECT_TRUE(fixture.content->textSurface()->values().isCompletionVisible);
    EXPECT_FALSE(narrow.completionPopup()->isVisible());
    EXPECT_FALSE(narrow.textSurface()->values().isCompletionVisible);
    // The wide view has room for the list's full width; the narrow one is checked below against
    // its text area instead.
    EXPECT_EQ(fixture.content->completionPopup()->width(), BasicEditorCompletionPopup::kWidth);

    // Focus moves to the narrow view: the list goes with it, within its text area.
    fixture.coordinator->setCompletionView(&narrow);
    settle();
    EXPECT_TRUE(narrow.completionPopup()->isVisible());
    const QRect area = narrow.textSurface()->geometry();
    EXPECT_LE(narrow.completionPopup()->width(), area.width());
    EXPECT_TRUE(area.contains(narrow.completionPopup()->geometry())) << narrow.completionPopup()->geometry().x();
    // The old view's list may go a little later than the new one appears, hence a wait instead of
    // a direct check.
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return !fixture.content->completionPopup()->isVisible(); },
                                             std::chrono::seconds(10)));
}

TEST(BasicEditorContentUiTest, ScrollMovesTheGutterAndFoldsInvalidateTheSnapshot)
{
    // With 120 extra lines the document is taller than the window, so a scroll offset of 40 is a
    // real position.
    ContentFixture fixture(600, cppSource(120));
    GutterCanvasView* canvas = fixture.content->gutterColumn()->column()->canvas();

    fixture.content->handleScroll(QPointF(12, 40));
    EXPECT_EQ(canvas->viewportOffset(), 40);
    // The scroll reaches the coordinator's view state as well as the gutter, so the position can
    // be restored later.
    EXPECT_EQ(fixture.coordinator->viewState().scrollVertical, 40);
    EXPECT_EQ(fixture.coordinator->viewState().scrollHorizontal, 12);
    // A negative offset, as at an overscroll, must count as 0, or the line numbers would move away
    // from the text.
    fixture.content->handleScroll(QPointF(0, -5));
    EXPECT_EQ(fixture.content->scrollBridge()->verticalOffset(), 0);
    EXPECT_EQ(canvas->viewportOffset(), 0);

    // Folding the function from the gutter: same text, new revision, lines 4 to 9 hidden.
    const qint64 revision = fixture.coordinator->renderRevision();
    ASSERT_TRUE(fixture.content->gutterColumn()->column()->values().onToggleFold);
    fixture.content->gutterColumn()->column()->values().onToggleFold(3);
    // The text is unchanged, so a cached snapshot could look valid; the raised revision is what
    // makes it stale.
    EXPECT_EQ(fixture.coordinator->renderRevision(), revision + 1);
    settle();
    const QList<qint64> visible = fixture.content->renderCache().cachedSnapshot->visibleLineNumbers.toList();
    EXPECT_TRUE(visible.contains(3));
    EXPECT_FALSE(visible.contains(4));
    EXPECT_TRUE(visible.contains(10));
    EXPECT_EQ(fixture.content->gutterColumn()->column()->values().lineNumbers.toList(), visible);
    EXPECT_FALSE(fixture.content->textSurface()->values().foldedRanges.isEmpty());
}

// The lowest pixel row in the rectangle with ink on it (a pixel far from the rectangle's top-left one).
int inkBottom(const QImage& image, const QRect& rect)
{
    const QColor background = image.pixelColor(rect.topLeft());
    // Goes from the bottom row upwards, so the first hit is the lowest inked row and the search
    // can stop there.
    for (int y = rect.bottom(); y >= rect.top(); --y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                + std::abs(pixel.blue() - background.blue());
            // The distance adds up the three channel differences, at most 765; 90 passes over
            // faint antialiasing and slight background differences.
            if (distance > 90) {
                return y;
            }
        }
    }
    // No ink gives -1, which callers must rule out before comparing two results.
    return -1;
}

// Scrolled to the end of the document with the horizontal scroll bar shown, every line number sits
// on its text line's row, and its digits stand on the same pixel row as the text's digits.
TEST(BasicEditorContentUiTest, GutterNumbersShareTheTextRowsAtTheEndWithTheHorizontalBar)
{
    QString text;
    for (int line = 1; line <= 150; ++line) {
        // Each line repeats its own last digit eight times, so its text is digits just as its
        // number is.
        text += QString(8, QChar(u'0' + line % 10)) + QLatin1Char('\n');
    }
    // The 151st line, 600 characters long, is wider than the view and brings up the horizontal
    // scroll bar.
    text += QString(600, QLatin1Char('7'));
    ContentFixture fixture(400, text);
    BasicEditorKeyHandlingTextView* view = fixture.content->textSurface()->textView();
    ASSERT_TRUE(view->horizontalScrollBar()->isVisible());
    // A position far past the end, which the view is expected to bring back to its last possible
    // one.
    view->scrollToOrigin(QPointF(0, 1.0e9));
    settle();
    // Without a real scroll the comparison of offsets below would hold trivially.
    ASSERT_GT(view->scrollOrigin().y(), 0);
    GutterCanvasView* canvas = fixture.content->gutterColumn()->column()->canvas();
    // The gutter has no horizontal bar of its own, so it must match the viewport's height and not
    // the whole text view's.
    EXPECT_EQ(fixture.content->gutterColumn()->height(), view->viewport()->height());

    // Both origins are mapped into the content view, which gives the two columns one common
    // coordinate system.
    const QPoint textOrigin = view->viewport()->mapTo(fixture.content.get(), QPoint(0, 0));
    const QPoint gutterOrigin = canvas->mapTo(fixture.content.get(), QPoint(0, 0));
    const qint64 first = view->lineAtY(view->scrollOrigin().y());
    // Ensures that the loop below compares at least two lines.
    ASSERT_LT(first, 151);
    for (qint64 line = first; line <= 151; ++line) {
        // Gutter rows count from 0 and lines from 1, which the next check confirms.
        const GutterRow row = canvas->row(line - 1);
        ASSERT_EQ(row.line, line);
        const double gutterTop = gutterOrigin.y() + row.originY - canvas->viewportOffset();
        const double textTop = textOrigin.y() + view->lineTop(line) - view->scrollOrigin().y();
        EXPECT_EQ(gutterTop, textTop) << "line " << line;
    }
    // The last line ends at the bottom of the text's visible area, above the bar.
    EXPECT_EQ(view->lineTop(151) + 18 - view->scrollOrigin().y(), view->viewport()->height());

    const QImage image = fixture.content->grab().toImage();
    const int lastTop = textOrigin.y() + static_cast<int>(view->lineTop(151) - view->scrollOrigin().y());
    // Starts 16 in from the left, past the strip where diagnostic dots are drawn, and stops short
    // of the gutter's right edge.
    const int numberBottom = inkBottom(image, QRect(gutterOrigin.x() + 16, lastTop, canvas->width() - 40, 18));
    const int textBottom = inkBottom(image, QRect(textOrigin.x() + 10, lastTop, 200, 18));
    // If neither area had ink, both results would be -1 and the comparison after this would pass
    // wrongly.
    ASSERT_GE(numberBottom, 0);
    EXPECT_EQ(numberBottom, textBottom);
}

TEST(BasicEditorContentUiTest, BottomBarChoicesReachTheCoordinator)
{
    ContentFixture fixture;
    BasicEditorBottomBar* bar = fixture.content->bottomBar();
    // Compares with the coordinator's buffer, not a fixed number, as the source ends in a newline.
    EXPECT_EQ(bar->lineCount(), fixture.coordinator->buffer().lineCount());
    EXPECT_EQ(bar->language(), EditorLanguageIdentifier::cpp);
    EXPECT_EQ(bar->themeMode(), EditorThemeMode::tokyoNight);

    // Moves both settings away from the values the menus choose below, so a menu action that did
    // nothing would be noticed.
    fixture.coordinator->setThemeMode(EditorThemeMode::solarizedLight);
    fixture.coordinator->setLineLayoutMode(EditorLineLayoutMode::fullLineWidth);
    settle();
    EXPECT_EQ(bar->themeMode(), EditorThemeMode::solarizedLight);
    EXPECT_EQ(bar->mode(), EditorLineLayoutMode::fullLineWidth);
    EXPECT_EQ(fixture.content->textSurface()->values().mode, EditorLineLayoutMode::fullLineWidth);
    EXPECT_EQ(fixture.content->textSurface()->values().theme, EditorThemePalette::solarizedLight());

    // The bar's menus choose for the coordinator.
    for (QAction* action : bar->themeMenu()->actions()) {
        if (action->text() == QStringLiteral("Classic Dark")) {
            action->trigger();
        }
    }
    for (QAction* action : bar->layoutMenu()->actions()) {
        if (action->text().contains(QStringLiteral("Scroll X"))) {
            action->trigger();
        }
    }
    EXPECT_EQ(fixture.coordinator->themeMode(), EditorThemeMode::dark);
    EXPECT_EQ(fixture.coordinator->lineLayoutMode(), EditorLineLayoutMode::horizontalScroll);
}

TEST(BasicEditorContentUiTest, OutlivingItsCoordinatorIsHarmless)
{
    ContentFixture fixture;
    fixture.findReferences();
    BasicEditorReferencesPanel* panel = fixture.content->referencesPanel();
    // A copy taken while the panel is filled, since its rows may be gone once the coordinator is.
    const BasicEditorReferencesTree::Node reference = panel->rows().last();
    // Destroys the coordinator under a living view. The calls that follow are the ways into the
    // view that would normally reach it; they must return without touching the destroyed object.
    fixture.coordinator.reset();
    settle();
    fixture.content->resize(640, 480);
    fixture.content->render();
    panel->activateNode(reference);
    panel->closeButton()->click();
    fixture.content->handleScroll(QPointF(0, 10));
    fixture.content->toggleFold(1);
    fixture.content->acceptCompletion(0);
    settle();
    // The view's pointer has turned null by itself, which is what its methods can test for.
    EXPECT_EQ(fixture.content->coordinator(), nullptr);
}

TEST(TavikTextEditorUiTest, FollowsTheColourSchemeOnlyInSystemMode)
{
    // The desktop is light throughout while the host widget prefers dark, so the two sources of
    // the scheme can be told apart.
    const EditorSystemColorScheme::Override desktop(ShellColorScheme::light);
    // A fixed mode expects the same palette in both columns, which shows that a scheme handed to
    // it changes nothing.
    const struct {
        EditorThemeMode mode;
        EditorThemePalette whenDark;
        EditorThemePalette whenLight;
    } cases[] = {
        {EditorThemeMode::system, EditorThemePalette::tokyoNight(), EditorThemePalette::githubLight()},
        {EditorThemeMode::catppuccinMocha, EditorThemePalette::catppuccinMocha(), EditorThemePalette::catppuccinMocha()},
    };
    for (const auto& testCase : cases) {
        EditorCoordinator coordinator(cppSource(), EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/a.cpp")),
                                      testCase.mode, true, [](const EditorHostCommand&) { });
        QWidget host;
        host.resize(640, 400);
        ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::dark);
        // The host is declared first, so the editor is destroyed before it and detaches itself
        // from its parent.
        TavikTextEditor editor(&coordinator, &host);
        editor.resize(640, 400);
        // Not shown yet: the desktop's light scheme still rules a system theme.
        EXPECT_EQ(coordinator.theme().colors(), testCase.whenLight);

        // Showing the host shows the editor too, and its show event hands over the dark scheme.
        host.show();
        // Checked without running the event loop: the coordinator gets a new scheme during the
        // call that changes it.
        EXPECT_EQ(coordinator.theme().colors(), testCase.whenDark) << rawValue(testCase.mode).toStdString();
        ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::light);
        EXPECT_EQ(coordinator.theme().colors(), testCase.whenLight) << rawValue(testCase.mode).toStdString();
        ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::dark);
        EXPECT_EQ(coordinator.theme().colors(), testCase.whenDark) << rawValue(testCase.mode).toStdString();
        // The text surface, unlike the coordinator, takes its theme at a later render.
        settle();
        EXPECT_EQ(editor.content()->textSurface()->values().theme, testCase.whenDark);
    }
}

namespace {

// Whether some pixel of the image inside `area` has about the colour (thin antialiased lines blend
// with the background).
bool hasColourIn(const QImage& image, const QRect& area, const QColor& colour)
{
    // Parts of the area outside the image are dropped; if nothing remains, the loops don't run and
    // the result is false.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The three channels must each be within 60 of the wanted colour; one that is further
            // off rules the pixel out.
            if (std::abs(pixel.red() - colour.red()) < 60 && std::abs(pixel.green() - colour.green()) < 60
                && std::abs(pixel.blue() - colour.blue()) < 60) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Ten thousand diagnostics, one a line: only those about the lines on screen are drawn, and a scroll
// to the end draws the marks there.
TEST(BasicEditorContentUiTest, OnlyTheDiagnosticsAroundTheVisibleLinesAreDrawn)
{
    QString text;
    for (int line = 1; line <= 10'000; ++line) {
        text += QStringLiteral("int value%1 = %1;\n").arg(line);
    }
    ContentFixture fixture(600, text);
    QList<EditorDecorationEngine::Diagnostic> diagnostics;
    for (qint64 line = 1; line <= 10'000; ++line) {
        // Columns 5 to 10 cover the word `value`, which follows `int ` on these lines.
        diagnostics.append({EditorRange(line, 5, line, 10), EditorDecorationSeverity::warning, QStringLiteral("unused")});
    }
    fixture.coordinator->setDiagnostics(diagnostics);
    settle();
    BasicEditorKeyHandlingTextView* view = fixture.content->textSurface()->textView();
    // The coordinator keeps the full list; the limit applies to what the view turns into marks.
    ASSERT_EQ(fixture.coordinator->diagnosticDecorations().size(), 10'000);
    const auto visible = view->lineRangeInRect(view->visibleContentRect());
    ASSERT_TRUE(visible.has_value());
    // First and last line both count, hence the + 1.
    const qsizetype screen = qsizetype(visible->second - visible->first + 1);
    EXPECT_GE(view->diagnosticMarks().size(), screen);
    // Allows a screenful above and one below besides the visible lines, plus 2. With 30 visible
    // lines that would be 92 marks out of 10,000.
    EXPECT_LE(view->diagnosticMarks().size(), 3 * screen + 2);

    // The last line's mark once it is on screen.
    const qint64 lastLine = fixture.coordinator->text().lastIndexOf(QStringLiteral("int value10000"));
    view->scrollToOrigin(QPointF(0, 1e9));
    settle();
    const QList<BasicEditorDiagnosticMark> marks = view->diagnosticMarks();
    EXPECT_TRUE(std::any_of(marks.cbegin(), marks.cend(),
                            [&](const BasicEditorDiagnosticMark& mark) { return mark.start == lastLine + 4; }))
        << marks.size() << " marks";
    // The limit must hold after the jump as well, so marks from the top may not pile up.
    EXPECT_LE(marks.size(), 3 * screen + 2);
}

TEST(BasicEditorContentUiTest, DiagnosticsAreDrawnMoveWithEditsAndExplainThemselves)
{
    ContentFixture fixture;
    const EditorThemePalette theme = fixture.coordinator->theme().colors();
    // "sum" on line 4 is an error, "items" on line 5 a warning.
    fixture.coordinator->setDiagnostics({{EditorRange(4, 9, 4, 12), EditorDecorationSeverity::error, QStringLiteral("unused sum")},
                                         {EditorRange(5, 21, 5, 26), EditorDecorationSeverity::warning, QStringLiteral("shadowed")}});
    settle();
    BasicEditorKeyHandlingTextView* view = fixture.content->textSurface()->textView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->diagnosticMarks().size(), 2);
    const qint64 sum = fixture.coordinator->text().indexOf(QStringLiteral("sum"));
    EXPECT_EQ(view->diagnosticMarks()[0].start, sum);
    // The end is exclusive: three characters past the start.
    EXPECT_EQ(view->diagnosticMarks()[0].end, sum + 3);

    // A wavy line in the error colour under "sum", in the warning colour under "items", and nothing
    // of either on a clean line.
    const QImage image = view->viewport()->grab().toImage();
    // Maps an offset to a box of 18 x 6 pixels around the foot of its line, where the wave is
    // drawn. Subtracting the scroll origin turns document coordinates into those of the grabbed
    // viewport.
    const auto underline = [&](qint64 offset) {
        const QRectF caret = view->caretRect(offset).translated(-view->scrollOrigin());
        return QRect(int(caret.left()), int(caret.bottom()) - 5, 18, 6);
    };
    EXPECT_TRUE(hasColourIn(image, underline(sum), theme.diagnosticErrorColor));
    // The search includes the colon because `items` also occurs in the function's header; + 2
    // skips the colon and the space.
    EXPECT_TRUE(hasColourIn(image, underline(fixture.coordinator->text().indexOf(QStringLiteral(": items")) + 2),
                            theme.diagnosticWarningColor));
    EXPECT_FALSE(hasColourIn(image, underline(fixture.coordinator->text().indexOf(QStringLiteral("return"))),
                             theme.diagnosticErrorColor));
    // Markers in the overview strip at the right edge.
    EXPECT_TRUE(hasColourIn(image, QRect(image.width() - 6, 0, 6, image.height()), theme.diagnosticErrorColor));
    // A dot in the gutter on the line.
    GutterCanvasView* canvas = fixture.content->findChild<GutterCanvasView*>();
    ASSERT_NE(canvas, nullptr);
    const QImage gutter = canvas->grab().toImage();
    // The gutter shares the text's rows, so the text view's line position also locates the dot in
    // the gutter's image.
    const int lineTop = int(view->lineTop(4) - view->scrollOrigin().y());
    EXPECT_TRUE(hasColourIn(gutter, QRect(0, lineTop, 16, 18), theme.diagnosticErrorColor));

    // Hovering over the word explains it; beside it, nothing.
    const QRectF over = view->caretRect(sum + 1).translated(-view->scrollOrigin());
    EXPECT_EQ(view->diagnosticToolTipAt(over.center()), QStringLiteral("unused sum"));
    // The position before `int` is on the same line but outside the marked word, so it must give
    // no text.
    const QRectF beside = view->caretRect(fixture.coordinator->text().indexOf(QStringLiteral("int sum"))).translated(-view->scrollOrigin());
    EXPECT_EQ(view->diagnosticToolTipAt(beside.center()), QString());

    // A line typed above moves them with their text; an edit through one removes it.
    fixture.coordinator->setText(QStringLiteral("// added\n") + fixture.coordinator->text());
    settle();
    ASSERT_EQ(fixture.coordinator->diagnosticDecorations().size(), 2);
    EXPECT_EQ(fixture.coordinator->diagnosticDecorations()[0].range, EditorRange(5, 9, 5, 12));
    EXPECT_EQ(view->diagnosticMarks()[0].start, sum + 9);
    QString edited = fixture.coordinator->text();
    // Replaces the marked word itself by one of the same length. No offset changes, so the mark
    // can go only because its text was edited.
    edited.replace(edited.indexOf(QStringLiteral("sum = 0")), 3, QStringLiteral("acc"));
    fixture.coordinator->setText(edited);
    settle();
    ASSERT_EQ(fixture.coordinator->diagnosticDecorations().size(), 1);
    // The warning on the other word survives the edit.
    EXPECT_EQ(fixture.coordinator->diagnosticDecorations()[0].message, QStringLiteral("shadowed"));

    // Cleared by the server: gone.
    fixture.coordinator->setDiagnostics({});
    settle();
    EXPECT_TRUE(view->diagnosticMarks().isEmpty());
}

// Overlapping and touching spans make one wave each; apart, they stay apart.
TEST(BasicEditorDiagnosticMarksTest, SquiggleSpansMergeWhereTheyOverlapOrTouch)
{
    using Spans = QList<std::pair<double, double>>;
    const struct {
        Spans given;
        Spans drawn;
    } cases[] = {
        {{}, {}},
        {{{10, 20}, {10, 20}, {10, 20}}, {{10, 20}}},
        {{{30, 40}, {10, 20}, {15, 35}}, {{10, 40}}},
        {{{10, 20}, {20, 30}}, {{10, 30}}},
        {{{10, 20}, {21, 30}, {12, 14}}, {{10, 20}, {21, 30}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mergedBasicEditorSquiggleSpans(c.given), c.drawn);
    }
}

// A server that marks the same words thousands of times over: every marked word is underlined, in
// its severity's colour, a mark that runs over several lines is found on each of them, and unmarked
// words stay clean.
TEST(BasicEditorContentUiTest, ManyDiagnosticsOverTheSameWordsAreAllDrawn)
{
    ContentFixture fixture;
    const EditorThemePalette theme = fixture.coordinator->theme().colors();
    QList<EditorDecorationEngine::Diagnostic> diagnostics;
    for (int i = 0; i < 3000; ++i) {
        // The start alternates between columns 9 and 10, so half of the marks cover `sum` and half
        // cover `um`: overlapping, but not identical.
        diagnostics.append({EditorRange(4, 9 + i % 2, 4, 12), EditorDecorationSeverity::warning, QStringLiteral("w")});
    }
    // Added after the 3000 warnings over the same word, so an error that merely came last in line
    // could stay hidden under them.
    diagnostics.append({EditorRange(4, 9, 4, 12), EditorDecorationSeverity::error, QStringLiteral("unused sum")});
    // From line 1 into line 3: long, and starting long before the lines after it.
    diagnostics.append({EditorRange(1, 1, 3, 4), EditorDecorationSeverity::error, QStringLiteral("long")});
    fixture.coordinator->setDiagnostics(diagnostics);
    settle();
    BasicEditorKeyHandlingTextView* view = fixture.content->textSurface()->textView();
    // 3000 warnings, the error on `sum` and the long error: none is dropped or merged in the list
    // of marks.
    ASSERT_EQ(view->diagnosticMarks().size(), 3002);
    const QImage image = view->viewport()->grab().toImage();
    const auto underline = [&](qint64 offset) {
        const QRectF caret = view->caretRect(offset).translated(-view->scrollOrigin());
        return QRect(int(caret.left()), int(caret.bottom()) - 5, 18, 6);
    };
    const QString& text = fixture.coordinator->text();
    const qint64 sum = text.indexOf(QStringLiteral("sum"));
    // Where severities overlap, the error's colour must show.
    EXPECT_TRUE(hasColourIn(image, underline(sum), theme.diagnosticErrorColor));
    const qint64 lineThree = text.indexOf(QLatin1Char('\n'), text.indexOf(QLatin1Char('\n')) + 1) + 1;
    EXPECT_TRUE(hasColourIn(image, underline(lineThree), theme.diagnosticErrorColor));
    EXPECT_FALSE(hasColourIn(image, underline(text.indexOf(QStringLiteral("return"))), theme.diagnosticErrorColor));
    EXPECT_FALSE(hasColourIn(image, underline(text.indexOf(QStringLiteral("return"))), theme.diagnosticWarningColor));
    const QRectF over = view->caretRect(sum + 1).translated(-view->scrollOrigin());
    // The error's message comes first and the line break shows that others follow it, although the
    // warnings were set earlier.
    EXPECT_TRUE(view->diagnosticToolTipAt(over.center()).startsWith(QStringLiteral("unused sum\n")));
}

TEST(BasicEditorContentUiTest, BottomBarShowsTheServerStateAndNavigationMessages)
{
    ContentFixture fixture;
    BasicEditorBottomBar* bar = fixture.content->bottomBar();
    // With nothing set by a server and no message, the bar has no status entries.
    EXPECT_TRUE(bar->statusItems().isEmpty());

    fixture.coordinator->setCompletionSourceStatus(
        EditorCompletionSourceStatus::languageServerState(QStringLiteral("C++"), QStringLiteral("clangd failed: no memory"), true));
    // Go to Definition without a server says why rather than nothing.
    fixture.coordinator->setDefinitionProvider(nullptr);
    // With no provider the request ends in a navigation message that repeats the server's failure
    // as its reason.
    kestrova::testing::runTask(fixture.coordinator->requestDefinition(3));
    settle();
    // One pill comes from the completion source and one from the navigation message, which is why
    // the same text is expected twice.
    ASSERT_EQ(bar->statusPills().size(), 2);
    EXPECT_EQ(bar->statusPills()[0]->text(), QStringLiteral("clangd failed: no memory"));
    EXPECT_EQ(bar->statusPills()[1]->text(), QStringLiteral("clangd failed: no memory"));

    // The message has to be cleared on its own: a new server state replaces the first pill, not
    // the second.
    fixture.coordinator->clearNavigationMessage();
    fixture.coordinator->setCompletionSourceStatus(EditorCompletionSourceStatus::languageServer(QStringLiteral("C++"), true));
    settle();
    ASSERT_EQ(bar->statusPills().size(), 1);
    EXPECT_EQ(bar->statusPills()[0]->text(), QStringLiteral("LSP: C++"));

    // A server that took over from one that stopped says so, with what became of the one before.
    fixture.coordinator->setCompletionSourceStatus(EditorCompletionSourceStatus::languageServerRestarted(
        QStringLiteral("C++"), QStringLiteral("clangd stopped: killed by signal 9")));
    settle();
    ASSERT_EQ(bar->statusPills().size(), 1);
    EXPECT_EQ(bar->statusPills()[0]->text(), QStringLiteral("LSP: C++ (restarted)"));
    // A restarted server counts as connected; the earlier stop is told in the detail text and
    // doesn't make it a failure.
    EXPECT_TRUE(fixture.coordinator->completionSourceStatus().isConnected());
    EXPECT_TRUE(fixture.coordinator->completionSourceStatus().detail().startsWith(
        QStringLiteral("clangd stopped: killed by signal 9; it was started again.")));
}
