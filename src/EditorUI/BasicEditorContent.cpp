/*
 * Lays out an editor's gutter, text, completion list, references panel and bottom bar, and fills
 * them from a shared coordinator. Change signals start a zero-delay timer, so a burst of them ends
 * in one render(), while resizes and panel drags render at once. render() must give the text its
 * values first, because the gutter reads row heights and diagnostic marks back from the text view.
 * What the user does returns through callbacks that hold weak pointers. Scrolling moves the gutter
 * through the scroll bridge without a render, unless it reaches lines whose diagnostics were not
 * prepared.
 */
#include "EditorUI/BasicEditorContent.h"

#include "EditorUI/BasicEditorBottomBar.h"
#include "EditorUI/BasicEditorCompletionPopup.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorReferencesPanel.h"
#include "EditorUI/BasicEditorSyncedGutterColumn.h"
#include "EditorUI/BasicEditorSurfaceRequests.h"
#include "EditorUI/BasicEditorTextSurface.h"
#include "EditorUI/EditorCoordinator.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrova {

// Adds one gutter item per line that has marks. It sums up the lines, takes over last time's item
// where the sum is the same, and joins messages only for the other lines, so renders that change
// no diagnostics build no strings.
void BasicEditorDiagnosticGutterItems::add(QHash<qint64, QList<GutterItem>>& itemsByLine,
                                           const QList<BasicEditorDiagnosticMark>& marks)
{
    // Each line's marks, summed up by what its item shows: whether one is an error, and the messages
    // in order (told apart by their text's place in memory, which a mark keeps from render to render).
    QHash<qint64, Line> lines;
    Line* current = nullptr;
    qint64 currentLine = 0;
    for (const BasicEditorDiagnosticMark& mark : marks) {
        // Looks the line up only when it changes from one mark to the next. An insertion may move
        // the hash's entries, but it happens only here, where the pointer is fetched anew.
        if (current == nullptr || mark.line != currentLine) {
            currentLine = mark.line;
            current = &lines[currentLine];
        }
        current->isError = current->isError || mark.isError;
        ++current->count;
        // Multiplying after each xor makes the order of the messages count. The text itself is not
        // read: an equal message stored elsewhere merely looks changed and has its item built
        // again.
        current->fingerprint = (current->fingerprint ^ (quintptr(mark.message.constData()) + quint64(mark.message.size())))
            * 1099511628211ULL;
    }
    QHash<qint64, QStringList> messagesOfChangedLines;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        const auto known = m_lines.constFind(it.key());
        if (known != m_lines.cend() && known->fingerprint == it->fingerprint && known->count == it->count
            && known->isError == it->isError) {
            // Same messages, count and severity as last time: the finished item is reused as it
            // is.
            it->item = known->item;
        } else {
            messagesOfChangedLines.insert(it.key(), {});
        }
    }
    // The second walk over the marks is skipped when every line kept its item.
    if (!messagesOfChangedLines.isEmpty()) {
        for (const BasicEditorDiagnosticMark& mark : marks) {
            if (const auto found = messagesOfChangedLines.find(mark.line); found != messagesOfChangedLines.end()) {
                found->append(mark.message);
            }
        }
        for (auto it = messagesOfChangedLines.cbegin(); it != messagesOfChangedLines.cend(); ++it) {
            Line& line = lines[it.key()];
            // One error among a line's marks is enough to give the whole line the error colour.
            const auto color = line.isError ? GutterItem::ColorName::error : GutterItem::ColorName::warning;
            line.item = GutterItem(QStringLiteral("diagnostic-") + QString::number(it.key()), it.key(),
                                   EditorGutterLane::diagnostics, GutterItem::Kind::filledCircle(color), 0,
                                   it->join(QLatin1Char('\n')));
        }
    }
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        // Appended after the items the line already has, which are left untouched.
        itemsByLine[it.key()].append(it->item);
    }
    // Replaces the whole cache, so lines that no longer carry a mark are forgotten.
    m_lines = std::move(lines);
}

QList<BasicEditorBottomBar::StatusItem> bottomBarStatusItems(const EditorCoordinator& coordinator)
{
    QList<BasicEditorBottomBar::StatusItem> items;
    const EditorCompletionSourceStatus& source = coordinator.completionSourceStatus();
    // Other kinds of completion source add no item to the bar.
    if (source.kind() == EditorCompletionSourceStatus::Kind::languageServer) {
        items.append({source.symbolName(), source.title(), source.detail()});
    }
    if (!coordinator.navigationMessage().isEmpty()) {
        // The message serves both as the item's title and as its detail.
        items.append({QStringLiteral("info.circle"), coordinator.navigationMessage(), coordinator.navigationMessage()});
    }
    return items;
}

// Splits the height into editor, panel and bottom bar. The panel is taken off before the editor
// gets its share, and a window too low for them leaves the editor 0 high, never negative.
BasicEditorContentLayout BasicEditorContentLayout::make(double width, double height, double gutterWidth,
                                                        bool referencesOpen, double referencesPanelHeight)
{
    BasicEditorContentLayout layout;
    layout.textWidth = std::max(width - gutterWidth, 0.0);
    // The floor keeps the largest height from falling below the smallest one: in a low window the
    // panel keeps its minimum and the editor gives way.
    layout.largestPanelHeight =
        std::max(height - kBottomBarHeight - kMinimumEditorHeight, kMinimumReferencesPanelHeight);
    layout.panelHeight = referencesOpen ? clampedPanelHeight(referencesPanelHeight, layout.largestPanelHeight) : 0;
    layout.editorHeight = std::max(height - kBottomBarHeight - layout.panelHeight, 0.0);
    return layout;
}

double BasicEditorContentLayout::clampedPanelHeight(double proposed, double largestPanelHeight)
{
    // Comparisons with NaN are false, so it would pass through both max and min unchanged and end
    // up as the panel's height.
    if (std::isnan(proposed)) {
        proposed = kMinimumReferencesPanelHeight;
    }
    // The upper limit is applied last, so it wins should it be below the minimum.
    return std::min(std::max(proposed, kMinimumReferencesPanelHeight), largestPanelHeight);
}

BasicEditorContent::BasicEditorContent(EditorCoordinator* coordinator, QWidget* parent)
    : QWidget(parent)
    , m_coordinator(coordinator)
    , m_scrollBridge(std::make_shared<BasicEditorScrollBridge>())
{
    // With interval 0 the render runs once control is back in the event loop, after the code that
    // sent the signal has finished its change.
    m_renderTimer = new QTimer(this);
    m_renderTimer->setSingleShot(true);
    m_renderTimer->setInterval(0);
    connect(m_renderTimer, &QTimer::timeout, this, &BasicEditorContent::render);

    m_gutter = new BasicEditorSyncedGutterColumn(this);
    BasicEditorTextSurfaceValues initial;
    initial.coordinator = coordinator;
    m_textSurface = new BasicEditorTextSurface(std::move(initial), this);
    // The text's visible area shrinks when a scroll bar appears: the gutter follows it.
    m_textSurface->textView()->viewport()->installEventFilter(this);
    // The view focused last is the one whose completion list shows.
    m_textSurface->textView()->installEventFilter(this);
    setFocusProxy(m_textSurface);
    m_referencesPanel = new BasicEditorReferencesPanel(coordinator, this);
    // Without a coordinator neither the popup nor the bar exists; render() returns before it
    // touches them, and placeCompletionPopup() checks for itself.
    if (coordinator != nullptr) {
        m_popup = new BasicEditorCompletionPopup(coordinator->completionState(), coordinator->theme(), nullptr, this);
        m_bottomBar = new BasicEditorBottomBar(0, coordinator->document().language, coordinator->lineLayoutMode(),
                                               coordinator->themeMode(), coordinator->theme(), nullptr, nullptr, this);
        connect(coordinator, &EditorCoordinator::willChange, this, &BasicEditorContent::scheduleRender);
    }
    render();
}

BasicEditorContent::~BasicEditorContent() = default;

void BasicEditorContent::scheduleRender()
{
    // Starting a timer that is already running only restarts it, so several calls in a row still
    // lead to one render.
    m_renderTimer->start();
}

void BasicEditorContent::render()
{
    // A direct call also settles a render that was waiting, which would otherwise repeat the same
    // work.
    m_renderTimer->stop();
    EditorCoordinator* coordinator = m_coordinator;
    if (coordinator == nullptr) {
        return;
    }
    const BasicEditorRenderSnapshot& snapshot = m_renderCache.snapshot(*coordinator);
    const EditorThemePalette theme = coordinator->theme().colors();
    const double width = this->width();
    const double height = this->height();
    const bool referencesOpen = coordinator->referencesState().isOpen;
    m_layout = BasicEditorContentLayout::make(width, height, snapshot.gutterWidth, referencesOpen,
                                              m_referencesPanelHeight);
    const BasicEditorContentLayout layout = m_layout;
    // The callbacks below are kept by child widgets and may run later, so they hold this widget
    // and the coordinator weakly.
    const QPointer<BasicEditorContent> self(this);

    // The text.
    BasicEditorTextSurfaceValues text = basicEditorTextValues(*coordinator, snapshot, m_completionSelectionToApply,
                                                              coordinator->requestedSelection(), self);
    text.mode = coordinator->lineLayoutMode();
    text.theme = theme;
    // The list belongs to the view that asked for it; another view of the same document shows none.
    const bool ownsCompletion = coordinator->completionView() == nullptr || coordinator->completionView() == this;
    text.isCompletionVisible = ownsCompletion && text.isCompletionVisible;
    text.viewportWidth = layout.textWidth;
    // Also sets m_diagnosticLines, which is tested below and in handleScroll(), so it has to run
    // before them.
    text.diagnostics = diagnosticsToDraw(*coordinator);
    // Copied now because the values are moved into the text surface before the window is needed
    // again.
    const std::pair<qint64, qint64> diagnosticWindow = text.diagnostics.window;
    text.onCaretRectChange = [self](QPointF point) {
        if (self) {
            self->setCompletionAnchor(point);
        }
    };
    m_textSurface->setGeometry(int(std::round(snapshot.gutterWidth)), 0, int(std::round(layout.textWidth)),
                               int(std::round(layout.editorHeight)));
    m_textSurface->setValues(std::move(text));
    // The view took them when it shows the document's text (a view whose key the document has not
    // taken yet keeps the marks it carried through the key).
    const BasicEditorKeyHandlingTextView* shownText = m_textSurface->textView();
    // Recorded only when the view shows the document's current text. Otherwise the older record
    // stays, and the next render still works out the changes from the marks the view really holds.
    if (m_diagnosticLines
        && shownText->diagnosticMarksRevision() == coordinator->documentSession().revision()) {
        // What the view now has: diagnosticsToDraw() compares against this next time to hand over
        // only the lines that changed.
        m_givenDiagnosticMarks =
            GivenDiagnosticMarks{coordinator->diagnosticsRevision(), coordinator->documentSession().version(),
                                 diagnosticWindow, coordinator->documentSession().revision()};
    }

    // The gutter: beside the text's visible area, its rows laid out as the text view lays out its lines
    // and scrolled with it.
    BasicEditorKeyHandlingTextView* textView = m_textSurface->textView();
    BasicEditorSyncedGutterColumn::Values gutter;
    gutter.scrollBridge = m_scrollBridge;
    gutter.lineNumbers = snapshot.visibleLineNumbers;
    // In horizontal scroll mode the row heights are left empty.
    if (textView->layoutMode() != EditorLineLayoutMode::horizontalScroll) {
        gutter.rowHeights = textView->lineRowHeights();
    }
    gutter.width = snapshot.gutterWidth;
    // A view that is not shown yet may have no settled viewport height, so the height from the
    // layout stands in for it.
    gutter.minimumHeight = textView->isVisible() ? textView->viewport()->height() : layout.editorHeight;
    gutter.itemsByLine = snapshot.itemsByLine;
    // Read from the text view and not from the coordinator, so the gutter agrees with the marks
    // the text is drawing, including those it carried through an edit.
    m_diagnosticGutterItems.add(gutter.itemsByLine, textView->diagnosticMarks());
    gutter.theme = theme;
    gutter.onToggleFold = [self](qint64 line) {
        if (self) {
            self->toggleFold(line);
        }
    };
    m_gutter->setValues(std::move(gutter));
    m_gutter->move(0, 0);

    // The completion popup over the text, at the caret.
    m_popup->rebuild(
        ownsCompletion ? coordinator->completionState() : CompletionState(), coordinator->theme(),
        [self](qint64 index) {
            if (self) {
                self->acceptCompletion(index);
            }
        },
        std::max(0, int(std::floor(layout.textWidth))));
    // Has to follow rebuild(), since the popup's new height decides whether it goes below or above
    // the line.
    placeCompletionPopup();

    // The references panel: always in the stack, 0 high while closed.
    const double largestPanelHeight = layout.largestPanelHeight;
    BasicEditorReferencesPanelValues references;
    references.state = coordinator->referencesState();
    references.theme = theme;
    references.height = layout.panelHeight;
    references.workspaceRoot = coordinator->workspaceRoot();
    references.onOpen = [self](const EditorReferenceLocation& location) {
        // The widget and the coordinator can go away independently, so both are checked.
        if (self && self->m_coordinator) {
            self->m_coordinator->openReferenceLocation(location);
        }
    };
    references.onClose = [self] {
        if (self && self->m_coordinator) {
            self->m_coordinator->closeReferences();
        }
    };
    // Limited by the largest height of the render that built the panel.
    references.onResize = [self, largestPanelHeight](double proposed) {
        if (self) {
            self->m_referencesPanelHeight = BasicEditorContentLayout::clampedPanelHeight(proposed, largestPanelHeight);
            // This gives the panel new values, including a new version of this very callback,
            // while the callback is still running. Keep it as the last statement, so that no
            // capture is used afterwards.
            self->render();
        }
    };
    // Asked before the panel gets its new values: once closed, it may no longer hold the row that
    // had the focus.
    const QWidget* focused = QApplication::focusWidget();
    const bool panelHadFocus = focused != nullptr && m_referencesPanel->isAncestorOf(focused);
    m_referencesPanel->setGeometry(0, int(std::round(layout.editorHeight)), int(width),
                                   int(std::round(layout.panelHeight)));
    m_referencesPanel->setValues(std::move(references));
    if (panelHadFocus && !referencesOpen) {
        // The rows are gone with the panel: typing goes back to the text.
        m_textSurface->setFocus(Qt::OtherFocusReason);
    }

    // The bottom bar.
    // Rebuilt only when what it shows changed: most renders are caret moves and edits within a line.
    const QPointer<EditorCoordinator> target = coordinator;
    // The constructor made the bar without callbacks, so the first render has to rebuild it even
    // when nothing it shows differs.
    const bool barChanged = !m_bottomBarBuilt || m_bottomBar->lineCount() != snapshot.lineCount
        || m_bottomBar->language() != coordinator->document().language
        || m_bottomBar->mode() != coordinator->lineLayoutMode() || m_bottomBar->themeMode() != coordinator->themeMode()
        || m_bottomBar->themeColors() != theme;
    m_bottomBarBuilt = true;
    if (barChanged) {
        m_bottomBar->rebuild(
            snapshot.lineCount, coordinator->document().language, coordinator->lineLayoutMode(), coordinator->themeMode(),
            coordinator->theme(),
            [target](EditorThemeMode mode) {
                if (target) {
                    target->setThemeMode(mode);
                }
            },
            [target](EditorLineLayoutMode mode) {
                if (target) {
                    target->setLineLayoutMode(mode);
                }
            });
    }
    m_bottomBar->setStatusItems(bottomBarStatusItems(*coordinator));
    // Compared apart from the rest, so a new message does not rebuild the whole bar.
    if (m_bottomBar->statusMessage() != coordinator->statusMessage()) {
        m_bottomBar->setStatusMessage(coordinator->statusMessage(), [target](const QString& action) {
            // The handler is looked up when the action is used, so one installed after this render
            // is still found.
            if (target && target->statusActionHandler()) {
                // A copy: the handler may replace itself.
                const EditorCoordinator::StatusActionHandler handler = target->statusActionHandler();
                handler(action);
            }
        });
    }
    m_bottomBar->setGeometry(0, int(std::round(height - BasicEditorContentLayout::kBottomBarHeight)), int(width),
                             int(BasicEditorContentLayout::kBottomBarHeight));
    // rebuild() raises the popup when it shows rows but returns early while it fades; this keeps
    // it on top in both cases.
    m_popup->raise();
    // The children repaint what changed in them; the background behind them only when its colour did.
    // An opaque background hides what lies under the editor, so a keystroke's repaint stops here
    // instead of painting the window's surfaces beneath it first.
    const QColor background = coordinator->theme().editorBackground();
    // The attribute promises that paintEvent() covers every pixel. A translucent background
    // cannot, so what lies beneath must then be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, background.alpha() == 255);
    // paintEvent() records the colour it filled, so an unchanged one asks for no repaint here.
    if (background != m_paintedBackground) {
        update();
    }
}

// In an area from 50 to 850, a list 260 wide asked for at 700 moves left to 590. One wider than
// the area starts at 50 and sticks out on the right, so its beginning stays readable.
QPoint BasicEditorContent::keptInside(QPoint at, QSize size, const QRect& area)
{
    // Moved left (and up) by what would stick out; never past the area's left (top) edge.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
    return at;
}

void BasicEditorContent::placeCompletionPopup()
{
    if (m_popup == nullptr) {
        return;
    }
    // Below the caret's line (the anchor is 4 points under it); above the line, 4 points clear of it,
    // when the list does not fit below but does above.
    QPoint at = m_textSurface->pos() + m_completionAnchor.toPoint();
    const int roomBelow = m_textSurface->geometry().bottom() + 1 - at.y();
    // Goes from the anchor back over the caret's line, then up by the list's own height.
    const int aboveTop = at.y() - kCompletionCaretLineSpan - m_popup->height();
    // When the list fits on neither side it stays below, and keptInside() then pushes it up over
    // the line as far as needed.
    if (m_popup->height() > roomBelow && aboveTop >= m_textSurface->pos().y()) {
        at.setY(aboveTop);
    }
    m_popup->move(keptInside(at, m_popup->size(), m_textSurface->geometry()));
}

void BasicEditorContent::setCompletionAnchor(QPointF anchor)
{
    // The text view may report the same point again; nothing has to move then.
    if (anchor == m_completionAnchor) {
        return;
    }
    m_completionAnchor = anchor;
    placeCompletionPopup();
}

void BasicEditorContent::handleScroll(QPointF origin)
{
    // The gutter follows through the bridge straight away, without waiting for a render.
    m_scrollBridge->setVerticalOffset(origin.y());
    if (m_coordinator) {
        reportVisibleLines();
        m_coordinator->updateScrollOffset(origin.x(), origin.y());
        if (m_diagnosticLines && m_coordinator->hasDiagnostics()) {
            const BasicEditorKeyHandlingTextView* view = m_textSurface->textView();
            const auto lines = view->lineRangeInRect(view->visibleContentRect());
            if (lines && (lines->first < m_diagnosticLines->first || lines->second > m_diagnosticLines->second)) {
                scheduleRender();
            }
        }
    }
}

// Works out which lines' marks the text view has to make again. It takes the visible lines plus a
// screen either side, then compares them with the marks given last time. The early returns leave
// changedLines unset, because there is nothing to compare with or the coordinator cannot tell what
// changed.
BasicEditorDiagnosticMarkUpdate BasicEditorContent::diagnosticsToDraw(EditorCoordinator& coordinator)
{
    BasicEditorDiagnosticMarkUpdate update;
    // Lets the view fetch marks for just the lines it needs; once the coordinator is gone it
    // yields an empty list.
    update.marksOnLines = [target = QPointer<EditorCoordinator>(&coordinator)](qint64 first, qint64 last) {
        return target ? target->diagnosticMarksOnLines(first, last) : QList<BasicEditorDiagnosticMark>();
    };
    const BasicEditorKeyHandlingTextView* view = m_textSurface ? m_textSurface->textView() : nullptr;
    const auto lines = view != nullptr ? view->lineRangeInRect(view->visibleContentRect()) : std::nullopt;
    if (!lines) {
        // With no visible lines there is no window, and the old record is dropped too, so the next
        // call starts afresh.
        m_diagnosticLines.reset();
        m_givenDiagnosticMarks.reset();
        return update;
    }
    const qint64 screen = std::max<qint64>(lines->second - lines->first + 1, 1);
    // No further than the text's last line: a line break typed into a short file leaves the lines
    // asked for those the marks were carried to.
    const qint64 lineCount = std::max<qint64>(coordinator.documentSession().buffer().lineCount(), 1);
    // Held at or below the last line, which also keeps the bounds of the clamp below in order.
    const qint64 first = std::min(std::max<qint64>(lines->first - screen, 1), lineCount);
    // In a text of 100 lines with 41 to 80 visible, the window is 1 to 100.
    const std::pair<qint64, qint64> window(first, std::clamp(lines->second + screen, first, lineCount));
    m_diagnosticLines = window;
    update.window = window;
    if (!m_givenDiagnosticMarks) {
        return update;
    }
    // Sets given since the marks were taken: only the lines where they changed anything.
    std::optional<QList<std::pair<qint64, qint64>>> published;
    // An equal revision means no new set has come in, and only edits and window movement are left
    // to look at.
    if (m_givenDiagnosticMarks->revision != coordinator.diagnosticsRevision()) {
        published = coordinator.diagnosticLinesChangedSince(m_givenDiagnosticMarks->revision);
        if (!published) {
            return update;
        }
    }
    const auto since = coordinator.linesSinceVersion(m_givenDiagnosticMarks->version, m_givenDiagnosticMarks->window);
    if (!since) {
        return update;
    }
    // The edited lines, and those of the window the given marks did not reach.
    std::optional<std::pair<qint64, qint64>> changed = since->edited;
    // Widens one single span: 3 to 4 joined with 10 to 12 becomes 3 to 12. The lines between are
    // made again needlessly but none is missed. A range whose start lies past its end is empty and
    // ignored, which the calls below rely on.
    const auto add = [&changed](qint64 from, qint64 to) {
        if (from <= to) {
            changed = changed ? std::pair(std::min(changed->first, from), std::max(changed->second, to))
                              : std::pair(from, to);
        }
    };
    // With a window of 10 to 90 and marks reaching 20 to 100, this adds 10 to 19, and the next
    // call gives 101 to 90 and adds nothing.
    add(window.first, std::min(window.second, since->window.first - 1));
    add(std::max(window.first, since->window.second + 1), window.second);
    for (const auto& [from, to] : published.value_or(QList<std::pair<qint64, qint64>>())) {
        // Cut to the window; a published range wholly outside it comes out empty.
        add(std::max(window.first, from), std::min(window.second, to));
    }
    update.changedLines = changed;
    // A view that did not make the key itself (another view of the document did) still holds the
    // marks of the text before it: one edit is carried through rather than the window made again.
    if (const auto edit = coordinator.lastEditAfterVersion(m_givenDiagnosticMarks->version)) {
        // Carries the revision of the text the marks were given for, along with where the edit was
        // and how many lines it added or removed.
        update.carry = BasicEditorDiagnosticMarkCarry{m_givenDiagnosticMarks->textRevision, edit->location,
                                                      edit->removed, edit->inserted, edit->oldEndLine,
                                                      edit->lineDelta};
    }
    return update;
}

void BasicEditorContent::requestCompletion(qint64 offset)
{
    if (m_coordinator) {
        // Claimed before the request goes out, so that when the answer arrives render() finds this
        // view to be the owner and shows the list.
        m_coordinator->setCompletionView(this);
    }
    requestBasicEditorCompletionLater(this, m_coordinator, offset, QStringLiteral("editor completion"));
}

void BasicEditorContent::requestNavigation(qint64 offset, bool references)
{
    requestBasicEditorNavigationLater(this, m_coordinator, offset, references,
                                      references ? QStringLiteral("editor references")
                                                 : QStringLiteral("editor definition"));
}

void BasicEditorContent::acceptCompletion(qint64 index)
{
    if (!m_coordinator) {
        return;
    }
    const std::optional<TextEditResult> result = m_coordinator->acceptCompletionItem(index);
    // An item that could not be accepted also clears a selection still waiting from an earlier
    // one.
    m_completionSelectionToApply = result ? std::optional<EditorSelection>(result->selection) : std::nullopt;
    scheduleRender();
}

// Ends both kinds of pending selection, the accepted completion's and the coordinator's. render()
// passes them to the text each time, so one left behind would be handed over again by the next
// render.
void BasicEditorContent::selectionApplied()
{
    m_completionSelectionToApply.reset();
    if (m_coordinator) {
        m_coordinator->clearRequestedSelection();
    }
}

void BasicEditorContent::toggleFold(qint64 line)
{
    if (m_coordinator) {
        m_coordinator->toggleFold(line);
    }
}

// Limited by the layout of the last render. The height is kept while the panel is closed, so it
// opens again as high as before, and render() limits it anew if the window has become lower.
void BasicEditorContent::resizeReferencesPanel(double height)
{
    m_referencesPanelHeight = BasicEditorContentLayout::clampedPanelHeight(height, m_layout.largestPanelHeight);
    render();
}

void BasicEditorContent::paintEvent(QPaintEvent*)
{
    if (!m_coordinator) {
        // Nothing is filled on this path, so the promise to cover every pixel has to be withdrawn.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        return;
    }
    QPainter painter(this);
    m_paintedBackground = m_coordinator->theme().editorBackground();
    painter.fillRect(rect(), m_paintedBackground);
}

// Watches the text view and its viewport without swallowing their events. It uses m_gutter and
// m_textSurface, so the filters may be installed only after both are set, as the constructor does.
bool BasicEditorContent::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && watched == m_textSurface->textView() && m_coordinator) {
        m_coordinator->setCompletionView(this);
    }
    if (event->type() == QEvent::Resize && watched == m_textSurface->textView()->viewport()
        && m_gutter->height() != m_textSurface->textView()->viewport()->height()) {
        // Put off and not run here, since render() itself resizes the text surface and this event
        // can arrive in the middle of it.
        scheduleRender();
    }
    return QWidget::eventFilter(watched, event);
}

// Renders at once so the children fit the new size without waiting for the timer, and only then
// reports the lines, which depend on the new layout.
void BasicEditorContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    render();
    reportVisibleLines();
}

void BasicEditorContent::reportVisibleLines()
{
    const BasicEditorKeyHandlingTextView* view = m_textSurface ? m_textSurface->textView() : nullptr;
    if (!m_coordinator || view == nullptr) {
        return;
    }
    // When the view has no lines to report, the coordinator keeps the range it was given last.
    if (const auto lines = view->lineRangeInRect(view->visibleContentRect())) {
        m_coordinator->setVisibleLines(lines->first, lines->second);
    }
}

} // namespace kestrova
