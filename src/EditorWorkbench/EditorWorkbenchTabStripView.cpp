/*
 * Shows one editor group's tabs as a sideways-scrolling row of fixed-size cells and passes what
 * the user does with them on to the store. The strip keeps a copy of the group; cells ask it which
 * tab is active or hovered whenever they paint, so that state lives in one place. Clicks go from
 * cell to strip to store, and the row changes when setGroup brings the resulting group back.
 * Scrolling to the active tab is queued, because it needs cells already laid out and a scroll
 * range that matches them.
 */
#include "EditorWorkbench/EditorWorkbenchView.h"

#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchViewDrawing.h"

#include "EditorUI/EditorChromeSymbols.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/TavikTextEditor.h"
#include "FileSystemDomain/FileNameDisplay.h"
#include "Shell/ShellColorScheme.h"
#include "Shell/ShellSplitView.h"
#include "Shell/ShellTheme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kestrova {

using editorworkbenchview::discard;
using editorworkbenchview::foreground;
using editorworkbenchview::sizedFont;
using editorworkbenchview::textBackground;
using editorworkbenchview::withOpacity;

namespace {

// The strip's scroll container: no scroll bars, and the wheel moves it sideways whichever way it turns.
class SidewaysScrollArea final : public QScrollArea {
public:
    explicit SidewaysScrollArea(QWidget* parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        // A pixel delta, where the device gives one, is used as it is. Otherwise the angle is
        // halved: a usual wheel notch of 120 becomes 60 pixels. Either way the axis with the
        // larger movement wins.
        const QPoint pixels = event->pixelDelta();
        const QPoint angle = event->angleDelta();
        int delta = 0;
        if (!pixels.isNull()) {
            delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
        } else {
            delta = (std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y()) / 2;
        }
        QScrollBar* bar = horizontalScrollBar();
        const int before = bar->value();
        // setValue keeps the value within the bar's range, so an unchanged value means the strip
        // is already at that end. The event is then ignored, which lets a parent widget handle the
        // wheel.
        bar->setValue(before - delta);
        if (bar->value() != before) {
            event->accept();
        } else {
            event->ignore();
        }
    }
};

// The mark at an edge of the strip past which tabs are hidden: the strip's ground fading in over the
// cut tab, and a chevron pointing at what is hidden. A click on it scrolls one tab that way, so a cut
// tab's close button is never what a click there hits.
class TabStripOverflowMark final : public QWidget {
public:
    static constexpr int kWidth = 26;

    TabStripOverflowMark(Qt::Edge edge, QScrollArea* area, QWidget* parent)
        : QWidget(parent), m_edge(edge), m_area(area)
    {
        setObjectName(edge == Qt::LeftEdge ? QStringLiteral("tabOverflowBefore") : QStringLiteral("tabOverflowAfter"));
        setCursor(Qt::PointingHandCursor);
        setToolTip(edge == Qt::LeftEdge ? QStringLiteral("More tabs to the left") : QStringLiteral("More tabs to the right"));
        hide();
    }

    // Shown while tabs are hidden past its edge. The leading mark covers a tab cut at its edge whole,
    // so that no bare close button shows beside it.
    void follow()
    {
        const QScrollBar* bar = m_area->horizontalScrollBar();
        const bool shown = m_edge == Qt::LeftEdge ? bar->value() > bar->minimum() : bar->value() < bar->maximum();
        if (shown && m_edge == Qt::LeftEdge) {
            // In the cells' coordinates the mark's inner edge lies at the scroll value plus
            // kWidth. With the bar at 100 that is 126; a cell spanning 0 to 160 crosses it, so the
            // mark widens to 160 - 100 = 60 and ends where that cell ends. A cell that starts or
            // ends exactly at 126 needs no extra cover.
            int cover = kWidth;
            if (const QWidget* cells = m_area->widget()) {
                const int edge = bar->value() + kWidth;
                for (const QObject* child : cells->children()) {
                    const auto* cell = qobject_cast<const QWidget*>(child);
                    if (cell != nullptr && !cell->isHidden() && cell->x() < edge && cell->x() + cell->width() > edge) {
                        cover = cell->x() + cell->width() - bar->value();
                    }
                }
            }
            resize(cover, height());
        }
        setVisible(shown);
        if (shown) {
            // Puts the mark above the scroll area, its sibling, so that it paints over the cut tab
            // and takes the clicks there.
            raise();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The strip's own ground, opaque at the edge, fading towards the tabs.
        const QColor ground = textBackground().resolve(this);
        QColor shade = foreground(this, EditorWorkbenchTabStripView::kBackgroundOpacity);
        // Blends the strip's translucent tint over the ground by hand, giving an opaque colour
        // that looks like the strip and still hides the tab below. For one channel, ground 1.0
        // under a tint of 0.0 at alpha 0.1 gives 0.9.
        const QColor solid = QColor::fromRgbF(
            ground.redF() * (1 - shade.alphaF()) + shade.redF() * shade.alphaF(),
            ground.greenF() * (1 - shade.alphaF()) + shade.greenF() * shade.alphaF(),
            ground.blueF() * (1 - shade.alphaF()) + shade.blueF() * shade.alphaF());
        // The far end keeps the same colour with only its alpha at zero, so the fade does not
        // shift in hue on the way.
        QColor clear = solid;
        clear.setAlphaF(0);
        QLinearGradient fade(m_edge == Qt::LeftEdge ? QPointF(0, 0) : QPointF(width(), 0),
                             m_edge == Qt::LeftEdge ? QPointF(width(), 0) : QPointF(0, 0));
        fade.setColorAt(0, solid);
        // Leaves about the last 10 pixels for the fade however wide the mark has grown: at width
        // 60 the solid part ends at 0.83, at width 26 at 0.62. Below 25 pixels the floor of 0.6
        // takes over.
        fade.setColorAt(std::max(0.6, 1.0 - 10.0 / width()), solid);
        fade.setColorAt(1, clear);
        painter.fillRect(rect(), fade);
        const QString symbol = m_edge == Qt::LeftEdge ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right");
        // The chevron's box is 12 wide and stays 3 pixels from the strip's outer edge on either
        // side, so it does not move when the leading mark widens. Without a symbol image only the
        // fade is drawn.
        const QRectF box = m_edge == Qt::LeftEdge ? QRectF(3, 0, 12, height()) : QRectF(width() - 15, 0, 12, height());
        if (const std::optional<ShellTemplateImage> image = editorSymbolImage(symbol)) {
            image->paint(painter, box.adjusted(0, (box.height() - 10) / 2, 0, -(box.height() - 10) / 2),
                         foreground(this, 0.7));
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        QScrollBar* bar = m_area->horizontalScrollBar();
        // The width of a tab cell, not this class's own kWidth. The bar limits the step to its
        // range, and its valueChanged signal then calls follow() on both marks, so a mark hides
        // once its end is reached.
        const int step = EditorWorkbenchTabCell::kWidth;
        bar->setValue(bar->value() + (m_edge == Qt::LeftEdge ? -step : step));
        event->accept();
    }

private:
    Qt::Edge m_edge;
    // Not owned: the strip is the parent of both the scroll area and the mark.
    QScrollArea* m_area;
};

// The tab's close button: the "xmark" symbol at 9 points, bold, in an 18 × 18 frame, plain and
// borderless, never taking keyboard focus; drawn at the opacity its cell gives it.
class TabCloseButton final : public QAbstractButton {
public:
    explicit TabCloseButton(EditorWorkbenchTabCell* cell)
        : QAbstractButton(cell)
        , m_cell(cell)
        , m_symbol(editorSymbolImage(QStringLiteral("xmark")))
    {
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(EditorWorkbenchTabCell::kCloseButtonSide, EditorWorkbenchTabCell::kCloseButtonSide);
        setCursor(Qt::ArrowCursor);
        setAccessibleName(QStringLiteral("Close"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_symbol) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Asked for at each paint, so a change of hover or active tab needs no more than an
        // update() of the button.
        painter.setOpacity(m_cell->closeButtonOpacity());
        const QColor color = m_cell->isActive() ? ShellTheme::primaryText().resolve(this)
                                                : ShellTheme::secondaryText().resolve(this);
        const QRectF glyph(QPointF(0, 0), QSizeF(9, 9));
        // Centres the glyph using floating-point rectangles. In an 18-pixel button the centre is
        // 9, so the 9-point glyph moves by 4.5 each way; the integer centre of a QRect would be 8
        // and put it off by one.
        m_symbol->paint(painter, glyph.translated(QRectF(rect()).center() - glyph.center()), color);
    }

private:
    // The cell is also the button's parent, so it outlives the button.
    EditorWorkbenchTabCell* m_cell;
    std::optional<ShellTemplateImage> m_symbol;
};

// A line along the strip's bottom edge, over the tabs, 0.5 points high.
class TabStripSeparator final : public QWidget {
public:
    explicit TabStripSeparator(QWidget* parent) : QWidget(parent)
    {
        // The line lies over the tabs, so it must let mouse events through to them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5),
                         foreground(this, EditorWorkbenchTabStripView::kSeparatorOpacity));
    }
};

} // namespace

// MARK: tab cell

EditorWorkbenchTabCell::EditorWorkbenchTabCell(const EditorTab& tab, EditorWorkbenchTabStripView* strip)
    : QWidget(nullptr)
    , m_tab(tab)
    , m_strip(strip)
    , m_closeButton(new TabCloseButton(this))
{
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setToolTip(fileNameDisplay::visibleText(tab.title));
    setAccessibleName(fileNameDisplay::visibleText(tab.title));
    // Right-aligned inside the trailing padding and centred in height; resizeEvent applies the
    // same rule to the cell's current size.
    m_closeButton->move(kWidth - kTrailingPadding - kCloseButtonSide, (kHeight - kCloseButtonSide) / 2);
    // The id is read when the click arrives, not when the connection is made, so a tab replaced
    // through setTab is the one that gets closed.
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] {
        if (m_strip) {
            m_strip->closeTab(m_tab.id);
        }
    });
}

// setGroup calls this when ids and titles are unchanged, so the cell can stay while the rest of
// the tab's data, such as the bufferID used to look up file problems, is brought up to date.
void EditorWorkbenchTabCell::setTab(const EditorTab& tab)
{
    m_tab = tab;
    setToolTip(fileNameDisplay::visibleText(tab.title));
    setAccessibleName(fileNameDisplay::visibleText(tab.title));
    update();
    m_closeButton->update();
}

// The group's active id is optional; when it is empty the comparison is false and no cell is
// active.
bool EditorWorkbenchTabCell::isActive() const
{
    return m_strip && m_strip->group().activeTabID == m_tab.id;
}

bool EditorWorkbenchTabCell::isHovered() const
{
    return m_strip && m_strip->hoveringTabID() == m_tab.id;
}

// The active look wins over hover. Zero tells paintEvent to draw no background, which leaves the
// strip's own tint showing.
double EditorWorkbenchTabCell::backgroundOpacity() const
{
    if (isActive()) {
        return kActiveBackgroundOpacity;
    }
    return isHovered() ? kHoverBackgroundOpacity : 0.0;
}

double EditorWorkbenchTabCell::closeButtonOpacity() const
{
    return isActive() || isHovered() ? 1.0 : kIdleCloseButtonOpacity;
}

// The active tab's heavier weight is usually wider, so displayedTitle measures with this same font
// and a title may be shortened differently once its tab becomes active.
QFont EditorWorkbenchTabCell::titleFont() const
{
    return sizedFont(this, 12, isActive() ? QFont::DemiBold : QFont::Normal);
}

QRect EditorWorkbenchTabCell::titleRect() const
{
    // Title, spacer and close button stand in a row with 6 points between them; the spacer keeps at
    // least 4, and the title has what is left.
    const int room = kWidth - kLeadingPadding - kTrailingPadding - kCloseButtonSide - 2 * kSpacing - kMinimumSpacerLength;
    return QRect(kLeadingPadding, 0, room, kHeight);
}

// Cutting in the middle keeps both the start of the name and its extension in view.
QString EditorWorkbenchTabCell::displayedTitle() const
{
    return QFontMetrics(titleFont()).elidedText(fileNameDisplay::visibleText(m_tab.title), Qt::ElideMiddle, titleRect().width());
}

std::optional<EditorWorkbenchSaveOutcome> EditorWorkbenchTabCell::fileProblem() const
{
    return m_strip ? m_strip->fileProblem(m_tab) : std::nullopt;
}

std::optional<EditorWorkbenchSaveOutcome> EditorWorkbenchTabCell::unsavedState() const
{
    return m_strip ? m_strip->unsavedState(m_tab) : std::nullopt;
}

// The actions hold the tab's id and a guarded pointer to the strip, not the cell, so they do not
// depend on a cell that a rebuild may have discarded. Close concerns this tab; both splits concern
// the whole group. The menu belongs to the given parent, and showing it is left to the caller.
QMenu* EditorWorkbenchTabCell::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const QUuid tabID = m_tab.id;
    QPointer<EditorWorkbenchTabStripView> strip = m_strip;
    menu->addAction(tr("Close"), menu, [strip, tabID] {
        if (strip) {
            strip->closeTab(tabID);
        }
    });
    menu->addAction(tr("Split Right"), menu, [strip] {
        if (strip) {
            strip->splitGroup(false);
        }
    });
    menu->addAction(tr("Split Down"), menu, [strip] {
        if (strip) {
            strip->splitGroup(true);
        }
    });
    return menu;
}

// Paints from back to front: background, title, unsaved dot, then the active tab's indicator along
// the bottom edge. The close button is a child widget and paints itself.
void EditorWorkbenchTabCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cell(rect());
    if (const double opacity = backgroundOpacity(); opacity > 0) {
        painter.fillRect(cell, foreground(this, opacity));
    }
    const std::optional<EditorWorkbenchSaveOutcome> problem = fileProblem();
    QFont font = titleFont();
    // A file removed outside the editor keeps its tab, with the title struck through.
    if (problem && problem->kind == EditorWorkbenchSaveOutcome::Kind::removedOutside) {
        font.setStrikeOut(true);
    }
    painter.setFont(font);
    painter.setPen(isActive() ? ShellTheme::primaryText().resolve(this) : ShellTheme::secondaryText().resolve(this));
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedTitle());
    if (const std::optional<EditorWorkbenchSaveOutcome> unsaved = unsavedState()) {
        // A dot between the title and the close button: red when a save failed, amber while the text
        // waits for the user's answer (a change on disk, a recovered text on offer) unless it could
        // not be kept for recovery meanwhile.
        const bool failed = problem ? unsaved->kind == EditorWorkbenchSaveOutcome::Kind::failed : !unsaved->notKept.isEmpty();
        const QColor mark = failed ? QColor(0xE5, 0x48, 0x4D) : QColor(0xE8, 0x9B, 0x2E);
        const double side = 7;
        // The dot fits in the gap that titleRect leaves free. With spacing 6 and a spacer of 4,
        // the title ends 16 points before the close button; the dot runs from 13 to 6 points
        // before it, so 3 points separate it from the title.
        const double x = kWidth - kTrailingPadding - kCloseButtonSide - kSpacing - side;
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark);
        painter.drawEllipse(QRectF(x, (cell.height() - side) / 2, side, side));
    }
    if (isActive()) {
        painter.fillRect(QRectF(0, cell.height() - kIndicatorHeight, cell.width(), kIndicatorHeight),
                         ShellTheme::accent().resolve(this));
    }
}

void EditorWorkbenchTabCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_closeButton->move(width() - kTrailingPadding - kCloseButtonSide, (height() - kCloseButtonSide) / 2);
}

void EditorWorkbenchTabCell::mousePressEvent(QMouseEvent* event)
{
    // Every button is taken so that no click falls through to the group; only the left one acts.
    m_isPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void EditorWorkbenchTabCell::mouseReleaseEvent(QMouseEvent* event)
{
    // The pressed state is cleared before anything else happens. Selection needs a left press and
    // a left release both inside this cell, so dragging off it cancels the click. selectTab comes
    // last because the store's reaction may replace the cells.
    const bool wasPressed = m_isPressed;
    m_isPressed = false;
    event->accept();
    if (wasPressed && m_strip && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_strip->selectTab(m_tab.id);
    }
}

// Hover is kept by the strip, not the cell. Moving onto the close button, a child of the cell,
// sends the cell no leave event, so the tab stays hovered there.
void EditorWorkbenchTabCell::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (m_strip) {
        m_strip->setHoveringTabID(m_tab.id);
    }
}

void EditorWorkbenchTabCell::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_strip) {
        m_strip->setHoveringTabID(std::nullopt);
    }
}

void EditorWorkbenchTabCell::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes; otherwise one
    // would pile up under the cell for each right-click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// MARK: tab strip

EditorWorkbenchTabStripView::EditorWorkbenchTabStripView(EditorWorkbenchStore* store, EditorGroupID groupID,
                                                         EditorGroup group, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_groupID(groupID)
    , m_group(std::move(group))
    , m_scrollArea(new SidewaysScrollArea(this))
    , m_cellsContainer(new QWidget)
    , m_cellsLayout(new QHBoxLayout(m_cellsContainer))
    , m_separator(new TabStripSeparator(this))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_cellsLayout->setContentsMargins(0, 0, 0, 0);
    m_cellsLayout->setSpacing(0);
    // Keeps the container exactly as large as its row of cells. As the scroll area does not resize
    // its widget either, the scroll range follows the number of tabs.
    m_cellsLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_scrollArea->setWidget(m_cellsContainer);
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_cellsContainer->setAutoFillBackground(false);
    auto* before = new TabStripOverflowMark(Qt::LeftEdge, m_scrollArea, this);
    auto* after = new TabStripOverflowMark(Qt::RightEdge, m_scrollArea, this);
    const auto followMarks = [before, after] {
        before->follow();
        after->follow();
    };
    connect(m_scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this, followMarks);
    // The range can change while the value stays put, as when a tab is added or the strip gets
    // narrower, so the marks have to follow both signals.
    connect(m_scrollArea->horizontalScrollBar(), &QScrollBar::rangeChanged, this, followMarks);
    rebuildCells();
    if (store != nullptr) {
        connect(store, &EditorWorkbenchStore::documentFileProblemChanged, this, [this] {
            for (EditorWorkbenchTabCell* cell : std::as_const(m_cells)) {
                // A problem with the file itself comes before the unsaved state when choosing the
                // message. All cells are gone through, since the handler takes no word of which
                // document changed.
                std::optional<EditorWorkbenchSaveOutcome> problem = cell->fileProblem();
                if (!problem) {
                    problem = cell->unsavedState();
                }
                cell->setToolTip(problem ? problem->message : QString());
                cell->update();
            }
        });
    }
}

// Looked up by buffer, not by tab, so tabs on the same buffer get the same answer. Without a store
// there is no problem to report.
std::optional<EditorWorkbenchSaveOutcome> EditorWorkbenchTabStripView::fileProblem(const EditorTab& tab) const
{
    return m_store ? m_store->documentFileProblem(tab.bufferID) : std::nullopt;
}

std::optional<EditorWorkbenchSaveOutcome> EditorWorkbenchTabStripView::unsavedState(const EditorTab& tab) const
{
    return m_store ? m_store->documentUnsavedState(tab.bufferID) : std::nullopt;
}

EditorWorkbenchTabCell* EditorWorkbenchTabStripView::cell(const QUuid& tabID) const
{
    for (EditorWorkbenchTabCell* cell : m_cells) {
        if (cell->tab().id == tabID) {
            return cell;
        }
    }
    return nullptr;
}

// Keeps the existing cells unless the ids, titles, their order or their number differ, so a mere
// change of active tab does not replace the widget under the pointer. Both comparisons must come
// before m_group is overwritten.
void EditorWorkbenchTabStripView::setGroup(const EditorGroup& group)
{
    const auto shownAlike = [](const QList<EditorTab>& a, const QList<EditorTab>& b) {
        return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const EditorTab& x, const EditorTab& y) {
            return x.id == y.id && x.title == y.title;
        });
    };
    const bool rebuild = !shownAlike(m_group.tabs, group.tabs);
    const bool activeChanged = m_group.activeTabID != group.activeTabID;
    m_group = group;
    if (rebuild) {
        rebuildCells();
    } else {
        // Indexing both lists together is sound here: the cells were built one per tab in order,
        // and the new tabs have just been found to match them in number and order.
        for (qsizetype index = 0; index < m_cells.size(); ++index) {
            m_cells[index]->setTab(m_group.tabs[index]);
        }
    }
    if (rebuild || activeChanged) {
        // On the next turn, once the cells are laid out and the scroll range follows them.
        QMetaObject::invokeMethod(this, &EditorWorkbenchTabStripView::revealActiveTab, Qt::QueuedConnection);
    }
}

// Scrolls in two steps: first just far enough to show the active tab clear of the marks, then, if
// possible, a little further so that a tab begins right at the leading mark. It runs from the
// event queue, so the active tab may be gone by then, and it returns quietly.
void EditorWorkbenchTabStripView::revealActiveTab()
{
    if (!m_group.activeTabID) {
        return;
    }
    EditorWorkbenchTabCell* active = cell(*m_group.activeTabID);
    if (active == nullptr) {
        return;
    }
    // Clear of the overflow marks, which cover the strip's edges while tabs lie past them.
    constexpr int mark = TabStripOverflowMark::kWidth;
    m_scrollArea->ensureWidgetVisible(active, mark, 0);
    // The first tab past the leading mark starts at the mark's edge, so that no cut tab shows a bare
    // close button beside it, as long as the active tab stays in view.
    QScrollBar* bar = m_scrollArea->horizontalScrollBar();
    const int value = bar->value();
    // At the very start the leading mark is hidden, so there is nothing to align to.
    if (value <= bar->minimum()) {
        return;
    }
    // Takes the first cell starting at or past the leading mark's inner edge. With the bar at 100
    // and cells at 0, 160 and 320, the limit is 126, so the cell at 160 is chosen and the bar
    // should go to 134. No later cell is tried, whatever the outcome.
    for (const EditorWorkbenchTabCell* candidate : std::as_const(m_cells)) {
        if (candidate->x() < value + mark) {
            continue;
        }
        const int snapped = candidate->x() - mark;
        // The bar cannot scroll that far, so the cell could not be brought to the mark's edge.
        if (snapped > bar->maximum()) {
            break;
        }
        // Space for the trailing mark is set aside only if tabs would still be hidden on the
        // right. In a viewport 400 wide, snapping to 134 short of the maximum leaves 374, so an
        // active tab from 320 to 480 fits before 508 and the snap is made.
        const int room = m_scrollArea->viewport()->width() - (snapped < bar->maximum() ? mark : 0);
        if (active->x() >= snapped + mark && active->x() + active->width() <= snapped + room) {
            bar->setValue(snapped);
        }
        break;
    }
}

void EditorWorkbenchTabStripView::rebuildCells()
{
    for (EditorWorkbenchTabCell* cell : std::as_const(m_cells)) {
        discard(cell);
    }
    m_cells.clear();
    for (const EditorTab& tab : std::as_const(m_group.tabs)) {
        auto* cell = new EditorWorkbenchTabCell(tab, this);
        // The cell was created without a parent; adding it to the layout makes it a child of the
        // container, where the leading mark looks for cut cells.
        m_cellsLayout->addWidget(cell);
        m_cells.append(cell);
    }
    // Sizes the container at once instead of waiting for the layout's next pass.
    m_cellsContainer->adjustSize();
}

// Repaints all cells on a change, which covers both the tab losing the hover and the one gaining
// it. Setting the same id again does nothing.
void EditorWorkbenchTabStripView::setHoveringTabID(std::optional<QUuid> tabID)
{
    if (m_hoveringTabID == tabID) {
        return;
    }
    m_hoveringTabID = tabID;
    for (EditorWorkbenchTabCell* cell : std::as_const(m_cells)) {
        cell->update();
        cell->closeButton()->update();
    }
}

void EditorWorkbenchTabStripView::selectTab(const QUuid& tabID)
{
    if (m_store) {
        m_store->selectTab(tabID, m_groupID);
    }
}

// Only asks the store: the cell stays until a group without this tab arrives through setGroup.
void EditorWorkbenchTabStripView::closeTab(const QUuid& tabID)
{
    if (m_store) {
        m_store->requestCloseTab(tabID, m_groupID);
    }
}

void EditorWorkbenchTabStripView::splitGroup(bool downwards)
{
    // The group holding the tab is focused first, so that it is the one split.
    QPointer<EditorWorkbenchStore> store = m_store;
    const EditorGroupID groupID = m_groupID;
    if (!store) {
        return;
    }
    store->focusGroup(groupID);
    if (!store) {
        return;
    }
    if (downwards) {
        store->splitDown();
    } else {
        store->splitRight();
    }
}

void EditorWorkbenchTabStripView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), foreground(this, kBackgroundOpacity));
}

void EditorWorkbenchTabStripView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scrollArea->setGeometry(rect());
    // The separator is raised over the tabs first. The marks then stop one pixel above the bottom,
    // so they leave its row free even though follow() raises them higher.
    m_separator->setGeometry(0, height() - 1, width(), 1);
    m_separator->raise();
    // The marks are found by name: they carry no type information of their own.
    for (const bool leading : {true, false}) {
        QWidget* widget = findChild<QWidget*>(leading ? QStringLiteral("tabOverflowBefore") : QStringLiteral("tabOverflowAfter"),
                                              Qt::FindDirectChildrenOnly);
        // The cast relies on these two names being given to direct children of the strip by the
        // mark's constructor alone; another kind of child with either name would break it.
        if (auto* mark = static_cast<TabStripOverflowMark*>(widget)) {
            // Sets the leading mark back to its plain width; follow() then widens it again if a
            // tab is cut there.
            mark->setGeometry(leading ? 0 : width() - TabStripOverflowMark::kWidth, 0, TabStripOverflowMark::kWidth,
                              height() - 1);
            mark->follow();
        }
    }
    // A new width can push the active tab out of view or under a mark, so it is revealed again
    // once the scroll range has caught up.
    QMetaObject::invokeMethod(this, &EditorWorkbenchTabStripView::revealActiveTab, Qt::QueuedConnection);
}

} // namespace kestrova
