/*
 * Lays a gutter, a text view and a completion popup over the document of one coordinator. Each
 * pass of `render` reads the coordinator's snapshot and pushes fresh values, geometry and
 * callbacks into the three children; the callbacks lead back to this widget's methods, which act
 * on the coordinator. Coordinator signals and caret moves go through a timer that defers the pass,
 * while new values from the embedder and resizes run it at once. A selection to apply is kept here
 * and handed over with each pass until `selectionApplied` clears it.
 */
#include "EditorUI/BasicEditorEmbeddedCodeSurface.h"

#include "EditorUI/BasicEditorCompletionPopup.h"
#include "EditorUI/BasicEditorGutterColumn.h"
#include "EditorUI/BasicEditorSurfaceRequests.h"
#include "EditorUI/BasicEditorTextSurface.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/PaletteEditorTheme.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kestrova {

BasicEditorEmbeddedCodeSurface::BasicEditorEmbeddedCodeSurface(QWidget* parent)
    : QWidget(parent)
    , m_scrollBridge(std::make_shared<BasicEditorEmbeddedScrollBridge>())
{
    m_gutter = new BasicEditorGutterColumn({}, this);
    const PaletteEditorTheme theme(m_theme);
    // Hidden explicitly, so that showing the surface does not show the popup along with it.
    m_popup = new BasicEditorCompletionPopup(CompletionState{}, theme, nullptr, this);
    m_popup->hide();

    // Starting a running timer restarts it, so several changes announced within one event-loop
    // turn end in a single render.
    m_renderTimer = new QTimer(this);
    m_renderTimer->setSingleShot(true);
    m_renderTimer->setInterval(0);
    connect(m_renderTimer, &QTimer::timeout, this, &BasicEditorEmbeddedCodeSurface::render);
}

BasicEditorEmbeddedCodeSurface::~BasicEditorEmbeddedCodeSurface() = default;

void BasicEditorEmbeddedCodeSurface::setValues(EditorCoordinator* coordinator, const EditorThemePalette& theme,
                                               std::optional<EditorSelection> requestedSelection,
                                               std::function<void()> onSelectionApplied)
{
    // `m_coordinator` is a guarded pointer: one destroyed in the meantime reads as null here, so a
    // new coordinator counts as a change even at the old one's address.
    if (coordinator != m_coordinator) {
        disconnect(m_coordinatorConnection);
        m_coordinator = coordinator;
        // The text view reloads its text when the content revision moves; another coordinator may
        // stand at the same revision, so the new document gets a text view of its own.
        delete m_textSurface;
        m_textSurface = nullptr;
        if (coordinator != nullptr) {
            m_coordinatorConnection =
                connect(coordinator, &EditorCoordinator::willChange, this, &BasicEditorEmbeddedCodeSurface::scheduleRender);
        }
    }
    m_theme = theme;
    m_requestedSelection = std::move(requestedSelection);
    m_onSelectionApplied = std::move(onSelectionApplied);
    render();
}

const BasicEditorRenderSnapshot& BasicEditorEmbeddedCodeSurface::renderSnapshot()
{
    if (!m_coordinator) {
        // Static because the caller gets a reference, which must outlive this call.
        static const BasicEditorRenderSnapshot empty;
        return empty;
    }
    return m_renderCache.snapshot(*m_coordinator);
}

void BasicEditorEmbeddedCodeSurface::scheduleRender()
{
    m_renderTimer->start();
}

void BasicEditorEmbeddedCodeSurface::render()
{
    // This pass covers whatever was scheduled, so a direct call leaves no second render behind.
    m_renderTimer->stop();
    EditorCoordinator* coordinator = m_coordinator;
    if (coordinator == nullptr) {
        m_gutter->hide();
        if (m_textSurface != nullptr) {
            m_textSurface->hide();
        }
        m_popup->hide();
        update();
        return;
    }
    const BasicEditorRenderSnapshot& snapshot = renderSnapshot();
    const double width = std::max(0, this->width());
    const double height = std::max(0, this->height());
    const double gutterWidth = snapshot.gutterWidth;
    // A surface 30 wide beside a gutter of 48 gives the text 0, not -18.
    const double textWidth = std::max(width - gutterWidth, 0.0);
    // The callbacks capture this guarded pointer, which turns null with the surface, so a late
    // call does nothing.
    const QPointer<BasicEditorEmbeddedCodeSurface> self(this);

    BasicEditorGutterColumnValues gutter;
    gutter.lineNumbers = snapshot.visibleLineNumbers;
    gutter.width = gutterWidth;
    gutter.minimumHeight = height;
    gutter.itemsByLine = snapshot.itemsByLine;
    gutter.theme = m_theme;
    gutter.viewportOffset = m_scrollBridge->verticalOffset();
    gutter.drawsViewportOnly = true;
    gutter.viewportOffsetSource = m_scrollBridge;
    gutter.onToggleFold = [self](qint64 line) {
        if (self) {
            self->toggleFold(line);
        }
    };
    // Rounded up where the text's left edge is rounded to nearest, so no gap opens between them:
    // at 40.4 the gutter is 41 wide and the text starts at 40.
    m_gutter->setGeometry(0, 0, int(std::ceil(gutterWidth)), int(height));
    m_gutter->setValues(std::move(gutter));
    m_gutter->show();

    BasicEditorTextSurfaceValues text =
        basicEditorTextValues(*coordinator, snapshot, m_completionSelectionToApply, m_requestedSelection, self);
    text.mode = EditorLineLayoutMode::horizontalScroll;
    text.theme = m_theme;
    // The coordinator's focus requests are its editor's: a preview that took them would hold the keys
    // where the user sees no caret.
    text.requestedFocus.reset();
    // The preview's selection (the reference it shows) becomes the document's only once the user works
    // in the preview; before that the editor's caret and selection stay what they were, so the next
    // key typed in the editor does not replace the previewed range.
    text.onSelectionChange = [self, report = std::move(text.onSelectionChange)](EditorSelection selection) {
        // `report` is the callback taken out of `text` before this one replaces it; calling it
        // empty would throw.
        if (self && self->holdsKeyboard() && report) {
            report(selection);
        }
    };
    text.viewportWidth = textWidth;
    text.onCaretRectChange = [self](QPointF point) {
        // Only a moved caret schedules a render; otherwise a render that makes the text view
        // report the same point would go on causing the next.
        if (self && self->m_completionAnchor != point) {
            self->m_completionAnchor = point;
            self->scheduleRender();
        }
    };
    if (m_textSurface == nullptr) {
        // A text view reads its document when it is made.
        m_textSurface = new BasicEditorTextSurface(std::move(text), this);
    } else {
        m_textSurface->setValues(std::move(text));
    }
    m_textSurface->setGeometry(int(std::round(gutterWidth)), 0, int(textWidth), int(height));
    m_textSurface->show();

    const PaletteEditorTheme theme(m_theme);
    m_popup->rebuild(coordinator->completionState(), theme, [self](qint64 index) {
        if (self) {
            self->acceptCompletion(index);
        }
    });
    // The anchor is in the text view's coordinates: with the text at (40, 0), the initial anchor
    // (10, 18) puts the popup at (50, 18).
    m_popup->move(m_textSurface->pos() + m_completionAnchor.toPoint());
    // A text view made after the popup is stacked above it and would cover it.
    m_popup->raise();
    update();
}

void BasicEditorEmbeddedCodeSurface::handleScroll(QPointF origin)
{
    // The gutter holds this same bridge as its offset source, and the next render reads the offset
    // from it too.
    m_scrollBridge->setVerticalOffset(origin.y());
    if (m_coordinator) {
        m_coordinator->updateScrollOffset(origin.x(), origin.y());
    }
}

void BasicEditorEmbeddedCodeSurface::requestCompletion(qint64 offset)
{
    requestBasicEditorCompletionLater(this, m_coordinator, offset, QStringLiteral("embedded editor completion"));
}

void BasicEditorEmbeddedCodeSurface::requestNavigation(qint64 offset, bool references)
{
    requestBasicEditorNavigationLater(this, m_coordinator, offset, references,
                                      references ? QStringLiteral("embedded editor references")
                                                 : QStringLiteral("embedded editor definition"));
}

void BasicEditorEmbeddedCodeSurface::acceptCompletion(qint64 index)
{
    if (!m_coordinator) {
        return;
    }
    const std::optional<TextEditResult> result = m_coordinator->acceptCompletionItem(index);
    // A refused completion also clears a selection still waiting from an earlier one.
    m_completionSelectionToApply = result ? std::optional<EditorSelection>(result->selection) : std::nullopt;
    scheduleRender();
}

bool BasicEditorEmbeddedCodeSurface::holdsKeyboard() const
{
    const QWidget* focused = QApplication::focusWidget();
    // `isAncestorOf` is false for the widget itself, hence the separate comparison. Focus in the
    // gutter or the popup does not count.
    return m_textSurface != nullptr && focused != nullptr
        && (focused == m_textSurface || m_textSurface->isAncestorOf(focused));
}

void BasicEditorEmbeddedCodeSurface::selectionApplied()
{
    m_completionSelectionToApply.reset();
    // The embedder clears its request; until it renders again, do not apply it a second time.
    m_requestedSelection.reset();
    if (m_onSelectionApplied) {
        // Called through a copy, since the callback may enter `setValues`, which replaces the
        // member while it is still running.
        const std::function<void()> callback = m_onSelectionApplied;
        callback();
    }
}

void BasicEditorEmbeddedCodeSurface::toggleFold(qint64 line)
{
    if (m_coordinator) {
        m_coordinator->toggleFold(line);
    }
}

void BasicEditorEmbeddedCodeSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Shows wherever no child covers the surface, which is all of it without a coordinator.
    painter.fillRect(rect(), m_theme.editorBackground);
}

void BasicEditorEmbeddedCodeSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the children; their geometry is set only in `render`.
    render();
}

} // namespace kestrova
