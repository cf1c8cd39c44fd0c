#include "EditorWorkbench/EditorWorkbenchView.h"

#include "EditorWorkbench/EditorWorkbenchStore.h"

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

namespace {

// The scheme's foreground (black on light, white on dark) at an opacity: the faint fills and lines.
QColor foreground(const QWidget* widget, double opacity)
{
    const bool dark = ShellEnvironment::colorScheme(widget) == ShellColorScheme::dark;
    QColor color = dark ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(float(opacity));
    return color;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// The background of text views in each scheme.
const ShellThemeColor& textBackground()
{
    static const ShellThemeColor color = ShellThemeColor::fromRgb(0x1E1E1E, 0xFFFFFF);
    return color;
}

QFont sizedFont(const QWidget* widget, int pixelSize, QFont::Weight weight)
{
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Removes a widget from its layout at once and deletes it on the next turn, so that a widget whose
// own handler is still on the stack is never deleted under it.
void discard(QWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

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
        bar->setValue(before - delta);
        if (bar->value() != before) {
            event->accept();
        } else {
            event->ignore();
        }
    }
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
        painter.setOpacity(m_cell->closeButtonOpacity());
        const QColor color = m_cell->isActive() ? ShellTheme::primaryText().resolve(this)
                                                : ShellTheme::secondaryText().resolve(this);
        const QRectF glyph(QPointF(0, 0), QSizeF(9, 9));
        m_symbol->paint(painter, glyph.translated(QRectF(rect()).center() - glyph.center()), color);
    }

private:
    EditorWorkbenchTabCell* m_cell;
    std::optional<ShellTemplateImage> m_symbol;
};

// A line along the strip's bottom edge, over the tabs, 0.5 points high.
class TabStripSeparator final : public QWidget {
public:
    explicit TabStripSeparator(QWidget* parent) : QWidget(parent)
    {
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

// What an empty group shows: a document symbol over "Open a file from the Workspace panel", both
// in the secondary text colour, centred in the group. Clicks pass through to the group.
class GroupPlaceholder final : public QWidget {
public:
    static constexpr int kSymbolSize = 24;
    static constexpr int kSpacing = 10;

    explicit GroupPlaceholder(QWidget* parent)
        : QWidget(parent)
        , m_symbol(editorSymbolImage(QStringLiteral("doc.text")))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setAccessibleName(text());
    }

    static QString text() { return QApplication::translate("EditorWorkbenchView", "Open a file from the Workspace panel"); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = ShellTheme::secondaryText().resolve(this);
        const QFont font = sizedFont(this, 12, QFont::Medium);
        const QFontMetrics metrics(font);
        const int textHeight = metrics.height();
        const int total = kSymbolSize + kSpacing + textHeight;
        const double top = (height() - total) / 2.0;
        if (m_symbol) {
            m_symbol->paint(painter, QRectF((width() - kSymbolSize) / 2.0, top, kSymbolSize, kSymbolSize), color);
        }
        painter.setFont(font);
        painter.setPen(color);
        const QRectF textRect(0, top + kSymbolSize + kSpacing, width(), textHeight);
        painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter,
                         metrics.elidedText(text(), Qt::ElideRight, width()));
    }

private:
    std::optional<ShellTemplateImage> m_symbol;
};

// The focused group's ring: a hairline in the accent colour over the whole group, above everything
// else and transparent to the pointer.
class GroupFocusRing final : public QWidget {
public:
    explicit GroupFocusRing(EditorWorkbenchGroupView* group) : QWidget(group), m_group(group)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_group->isFocusedGroup()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(withOpacity(ShellTheme::accent().resolve(this), EditorWorkbenchGroupView::kFocusRingOpacity));
        pen.setWidthF(EditorWorkbenchGroupView::kFocusRingWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double inset = EditorWorkbenchGroupView::kFocusRingWidth / 2;
        painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }

private:
    EditorWorkbenchGroupView* m_group;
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
    m_closeButton->move(kWidth - kTrailingPadding - kCloseButtonSide, (kHeight - kCloseButtonSide) / 2);
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] {
        if (m_strip) {
            m_strip->closeTab(m_tab.id);
        }
    });
}

void EditorWorkbenchTabCell::setTab(const EditorTab& tab)
{
    m_tab = tab;
    setToolTip(fileNameDisplay::visibleText(tab.title));
    setAccessibleName(fileNameDisplay::visibleText(tab.title));
    update();
    m_closeButton->update();
}

bool EditorWorkbenchTabCell::isActive() const
{
    return m_strip && m_strip->group().activeTabID == m_tab.id;
}

bool EditorWorkbenchTabCell::isHovered() const
{
    return m_strip && m_strip->hoveringTabID() == m_tab.id;
}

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

QString EditorWorkbenchTabCell::displayedTitle() const
{
    return QFontMetrics(titleFont()).elidedText(fileNameDisplay::visibleText(m_tab.title), Qt::ElideMiddle, titleRect().width());
}

std::optional<EditorWorkbenchSaveOutcome> EditorWorkbenchTabCell::fileProblem() const
{
    return m_strip ? m_strip->fileProblem(m_tab) : std::nullopt;
}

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
    if (problem && problem->kind == EditorWorkbenchSaveOutcome::Kind::removedOutside) {
        font.setStrikeOut(true);
    }
    painter.setFont(font);
    painter.setPen(isActive() ? ShellTheme::primaryText().resolve(this) : ShellTheme::secondaryText().resolve(this));
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedTitle());
    if (problem) {
        // A dot between the title and the close button: red when a save failed, amber otherwise.
        const QColor mark = problem->kind == EditorWorkbenchSaveOutcome::Kind::failed ? QColor(0xE5, 0x48, 0x4D)
                                                                                       : QColor(0xE8, 0x9B, 0x2E);
        const double side = 7;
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
    const bool wasPressed = m_isPressed;
    m_isPressed = false;
    event->accept();
    if (wasPressed && m_strip && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_strip->selectTab(m_tab.id);
    }
}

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
    m_cellsLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_scrollArea->setWidget(m_cellsContainer);
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_cellsContainer->setAutoFillBackground(false);
    rebuildCells();
    if (store != nullptr) {
        connect(store, &EditorWorkbenchStore::documentFileProblemChanged, this, [this] {
            for (EditorWorkbenchTabCell* cell : std::as_const(m_cells)) {
                const std::optional<EditorWorkbenchSaveOutcome> problem = cell->fileProblem();
                cell->setToolTip(problem ? problem->message : QString());
                cell->update();
            }
        });
    }
}

std::optional<EditorWorkbenchSaveOutcome> EditorWorkbenchTabStripView::fileProblem(const EditorTab& tab) const
{
    return m_store ? m_store->documentFileProblem(tab.bufferID) : std::nullopt;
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
        for (qsizetype index = 0; index < m_cells.size(); ++index) {
            m_cells[index]->setTab(m_group.tabs[index]);
        }
    }
    if (rebuild || activeChanged) {
        // On the next turn, once the cells are laid out and the scroll range follows them.
        QMetaObject::invokeMethod(this, &EditorWorkbenchTabStripView::revealActiveTab, Qt::QueuedConnection);
    }
}

void EditorWorkbenchTabStripView::revealActiveTab()
{
    if (!m_group.activeTabID) {
        return;
    }
    if (EditorWorkbenchTabCell* active = cell(*m_group.activeTabID)) {
        m_scrollArea->ensureWidgetVisible(active, 0, 0);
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
        m_cellsLayout->addWidget(cell);
        m_cells.append(cell);
    }
    m_cellsContainer->adjustSize();
}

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
    m_separator->setGeometry(0, height() - 1, width(), 1);
    m_separator->raise();
    QMetaObject::invokeMethod(this, &EditorWorkbenchTabStripView::revealActiveTab, Qt::QueuedConnection);
}

// MARK: group view

EditorWorkbenchGroupView::EditorWorkbenchGroupView(EditorWorkbenchStore* store, EditorGroupID groupID, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_groupID(groupID)
    , m_layout(new QVBoxLayout(this))
    , m_placeholder(new GroupPlaceholder(this))
    , m_focusRing(new GroupFocusRing(this))
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_placeholder, 1);
    // Clicks the editor takes for itself focus the group as well (watched before the editor sees them).
    qApp->installEventFilter(this);
    if (store != nullptr) {
        connect(store, &EditorWorkbenchStore::documentLoadFailed, this, &EditorWorkbenchGroupView::refresh);
    }
    refresh();
}

bool EditorWorkbenchGroupView::isShowingPlaceholder() const
{
    return !m_placeholder->isHidden();
}

void EditorWorkbenchGroupView::refresh()
{
    if (!m_store) {
        return;
    }
    const EditorWindowState& state = m_store->windowState();
    const auto found = state.groups.constFind(m_groupID);
    const bool hasTabs = found != state.groups.cend() && !found->tabs.isEmpty();
    if (hasTabs) {
        const EditorGroup group = *found;
        m_placeholder->hide();
        if (m_tabStrip == nullptr) {
            m_tabStrip = new EditorWorkbenchTabStripView(m_store, m_groupID, group, this);
            m_layout->insertWidget(0, m_tabStrip);
        } else {
            m_tabStrip->setGroup(group);
        }
        if (const std::optional<EditorTab> active = group.activeTab()) {
            showEditor(m_store->coordinator(*active));
            showRefusal(m_store->documentLoadError(active->bufferID));
        } else {
            removeEditor();
            showRefusal(std::nullopt);
        }
    } else {
        discard(m_tabStrip);
        m_tabStrip = nullptr;
        removeEditor();
        showRefusal(std::nullopt);
        m_placeholder->show();
    }
    // Without an editor the strip stays at the top.
    if (m_tabStrip != nullptr) {
        m_layout->setStretch(m_layout->indexOf(m_tabStrip), m_editor == nullptr ? 1 : 0);
        m_layout->setAlignment(m_tabStrip, m_editor == nullptr ? Qt::AlignTop : Qt::Alignment());
    }
    const bool focused = state.focusedGroupID.has_value() && *state.focusedGroupID == m_groupID;
    if (focused != m_isFocused) {
        m_isFocused = focused;
        m_focusRing->update();
    }
    m_focusRing->raise();
}

void EditorWorkbenchGroupView::showEditor(EditorCoordinator* coordinator)
{
    if (coordinator != nullptr && coordinator == m_coordinator && m_editor != nullptr) {
        return;
    }
    removeEditor();
    if (coordinator == nullptr) {
        return;
    }
    m_coordinator = coordinator;
    m_editor = new TavikTextEditor(coordinator, this);
    m_layout->addWidget(m_editor, 1);
    m_editor->show();
    // The keyboard the editor before it held (kept by the group meanwhile) goes to this one.
    if (QApplication::focusWidget() == this) {
        m_editor->setFocus(Qt::OtherFocusReason);
        coordinator->focusEditor(FocusReason::userInteraction());
    }
    // The store may let a document go before this view is redrawn: its editor goes with it.
    connect(coordinator, &QObject::destroyed, m_editor, [this] { removeEditor(); });
}

void EditorWorkbenchGroupView::showRefusal(const std::optional<QString>& reason)
{
    if (!reason) {
        if (m_refusalNote != nullptr) {
            m_refusalNote->hide();
        }
        if (m_editor != nullptr) {
            m_editor->show();
        }
        return;
    }
    if (m_refusalNote == nullptr) {
        m_refusalNote = new QLabel(this);
        m_refusalNote->setAlignment(Qt::AlignCenter);
        m_refusalNote->setWordWrap(true);
        m_refusalNote->setMargin(24);
        m_refusalNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_refusalNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        m_layout->addWidget(m_refusalNote, 1);
    }
    QPalette palette = m_refusalNote->palette();
    palette.setColor(QPalette::WindowText, ShellTheme::secondaryText().resolve(this));
    m_refusalNote->setPalette(palette);
    m_refusalNote->setFont(sizedFont(this, 12, QFont::Medium));
    m_refusalNote->setText(*reason);
    if (m_editor != nullptr) {
        m_editor->hide();
    }
    m_refusalNote->show();
}

void EditorWorkbenchGroupView::removeEditor()
{
    QWidget* editor = m_editor;
    m_editor = nullptr;
    m_coordinator = nullptr;
    // An editor that goes while it holds the keyboard leaves it with its group until the next one is
    // shown. Left alone, it would pass to the next widget of the window, a terminal pane say, which
    // the window then makes the focused surface and which takes the next keys as shell input.
    if (editor != nullptr) {
        const QWidget* focused = QApplication::focusWidget();
        if (focused != nullptr && (focused == editor || editor->isAncestorOf(focused))) {
            setFocus(Qt::OtherFocusReason);
        }
    }
    discard(editor);
}

void EditorWorkbenchGroupView::focusThisGroup()
{
    if (m_store) {
        m_store->focusGroup(m_groupID);
    }
}

void EditorWorkbenchGroupView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_isPressed = true;
    event->accept();
}

void EditorWorkbenchGroupView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_isPressed;
    m_isPressed = false;
    if (!wasPressed || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (rect().contains(event->position().toPoint())) {
        focusThisGroup();
    }
}

bool EditorWorkbenchGroupView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && m_editor != nullptr && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && (widget == m_editor || m_editor->isAncestorOf(widget)) && m_store
            && m_store->windowState().focusedGroupID != m_groupID) {
            focusThisGroup();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EditorWorkbenchGroupView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_focusRing->setGeometry(rect());
    m_focusRing->raise();
}

// MARK: layout node view

EditorWorkbenchLayoutNodeView::EditorWorkbenchLayoutNodeView(EditorWorkbenchStore* store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_contentLayout(new QVBoxLayout(this))
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
}

EditorLayout EditorWorkbenchLayoutNodeView::effectiveLayout(const EditorLayout& layout)
{
    const EditorLayout* node = &layout;
    while (node->isSplit() && node->children.size() == 1) {
        node = &node->children.front();
    }
    return *node;
}

EditorLayout EditorWorkbenchLayoutNodeView::remainder(const EditorLayout& split)
{
    if (split.children.size() == 2) {
        return split.children[1];
    }
    return EditorLayout::split(split.orientation, std::vector<EditorLayout>(split.children.begin() + 1, split.children.end()));
}

int EditorWorkbenchLayoutNodeView::minimumLength(const EditorLayout& layout, bool horizontal)
{
    const int pane = horizontal ? kMinimumPaneWidth : kMinimumPaneHeight;
    const EditorLayout node = effectiveLayout(layout);
    if (node.isGroup() || node.children.empty()) {
        return pane;
    }
    const bool along = (node.orientation == EditorSplitOrientation::horizontal) == horizontal;
    const int first = std::max(pane, minimumLength(node.children.front(), horizontal));
    const int rest = std::max(pane, minimumLength(remainder(node), horizontal));
    return along ? first + ShellSplitView::dividerThickness + rest : std::max(first, rest);
}

bool EditorWorkbenchLayoutNodeView::hasShapeOf(const EditorLayout& effective) const
{
    if (!m_hasContent) {
        return false;
    }
    if (effective.isGroup()) {
        return m_shape == Shape::group && m_groupView != nullptr && m_groupView->groupID() == effective.groupID;
    }
    if (effective.children.empty()) {
        return m_shape == Shape::empty;
    }
    return m_shape == Shape::split && m_layout.orientation == effective.orientation;
}

void EditorWorkbenchLayoutNodeView::release(const EditorLayout& layout, QWidget* poolOwner, GroupViewPool& pool)
{
    const EditorLayout effective = effectiveLayout(layout);
    if (!hasShapeOf(effective)) {
        releaseAll(poolOwner, pool);
        return;
    }
    if (m_shape == Shape::split) {
        m_leading->release(effective.children.front(), poolOwner, pool);
        m_trailing->release(remainder(effective), poolOwner, pool);
    }
}

void EditorWorkbenchLayoutNodeView::releaseAll(QWidget* poolOwner, GroupViewPool& pool)
{
    if (!m_hasContent) {
        return;
    }
    m_hasContent = false;
    if (m_groupView != nullptr) {
        m_groupView->hide();
        if (pool.contains(m_groupView->groupID())) {
            // A tree naming a group twice: one view per group is enough to keep.
            discard(m_groupView);
        } else {
            m_groupView->setParent(poolOwner);
            pool.insert(m_groupView->groupID(), m_groupView);
        }
        m_groupView = nullptr;
    }
    if (m_leading != nullptr) {
        m_leading->releaseAll(poolOwner, pool);
    }
    if (m_trailing != nullptr) {
        m_trailing->releaseAll(poolOwner, pool);
    }
}

void EditorWorkbenchLayoutNodeView::clearContent()
{
    if (m_groupView != nullptr) {
        discard(m_groupView);
        m_groupView = nullptr;
    }
    discard(m_split);
    m_split = nullptr;
    m_leading = nullptr;
    m_trailing = nullptr;
}

void EditorWorkbenchLayoutNodeView::apply(const EditorLayout& layout, GroupViewPool& pool)
{
    const EditorLayout effective = effectiveLayout(layout);
    const bool horizontal = effective.orientation == EditorSplitOrientation::horizontal;
    if (hasShapeOf(effective)) {
        m_layout = effective;
        if (m_shape == Shape::group) {
            m_groupView->refresh();
        } else if (m_shape == Shape::split) {
            const EditorLayout rest = remainder(effective);
            m_split->setMinLeading(std::max(horizontal ? kMinimumPaneWidth : kMinimumPaneHeight,
                                            minimumLength(effective.children.front(), horizontal)));
            m_split->setMinTrailing(std::max(horizontal ? kMinimumPaneWidth : kMinimumPaneHeight,
                                             minimumLength(rest, horizontal)));
            m_leading->apply(effective.children.front(), pool);
            m_trailing->apply(rest, pool);
        }
        return;
    }

    clearContent();
    m_layout = effective;
    m_hasContent = true;
    if (effective.isGroup()) {
        m_shape = Shape::group;
        EditorWorkbenchGroupView* view = pool.take(effective.groupID);
        if (view == nullptr) {
            view = new EditorWorkbenchGroupView(m_store, effective.groupID, this);
        } else {
            view->setParent(this);
            view->refresh();
        }
        m_groupView = view;
        m_contentLayout->addWidget(view);
        view->show();
        return;
    }
    if (effective.children.empty()) {
        // An empty split: nothing but the space it is given.
        m_shape = Shape::empty;
        return;
    }
    m_shape = Shape::split;
    const EditorLayout rest = remainder(effective);
    auto* leading = new EditorWorkbenchLayoutNodeView(m_store);
    auto* trailing = new EditorWorkbenchLayoutNodeView(m_store);
    leading->apply(effective.children.front(), pool);
    trailing->apply(rest, pool);
    const int pane = horizontal ? kMinimumPaneWidth : kMinimumPaneHeight;
    m_split = new ShellSplitView(horizontal ? ShellSplitView::Axis::horizontal : ShellSplitView::Axis::vertical,
                                 std::max(pane, minimumLength(effective.children.front(), horizontal)),
                                 std::max(pane, minimumLength(rest, horizontal)), 0.5, leading, trailing, this);
    m_leading = leading;
    m_trailing = trailing;
    m_contentLayout->addWidget(m_split);
    m_split->show();
}

// MARK: root view

EditorWorkbenchView::EditorWorkbenchView(EditorWorkbenchStore* store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_root(new EditorWorkbenchLayoutNodeView(store, this))
    , m_pool(new QWidget(this))
{
    m_pool->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_root);
    if (store != nullptr) {
        connect(store, &EditorWorkbenchStore::willChange, this, &EditorWorkbenchView::scheduleRefresh);
    }
    refresh();
}

void EditorWorkbenchView::scheduleRefresh()
{
    // The store announces a change before making it: draw once the change (and any that follow in
    // the same turn) has been made.
    if (m_refreshScheduled) {
        return;
    }
    m_refreshScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshScheduled = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void EditorWorkbenchView::refresh()
{
    if (!m_store) {
        return;
    }
    const EditorLayout layout = m_store->windowState().layout;
    EditorWorkbenchLayoutNodeView::GroupViewPool pool;
    m_root->release(layout, m_pool, pool);
    m_root->apply(layout, pool);
    for (EditorWorkbenchGroupView* unused : std::as_const(pool)) {
        discard(unused);
    }
}

QList<EditorWorkbenchGroupView*> EditorWorkbenchView::groupViews() const
{
    return m_root->findChildren<EditorWorkbenchGroupView*>();
}

EditorWorkbenchGroupView* EditorWorkbenchView::groupView(const EditorGroupID& groupID) const
{
    for (EditorWorkbenchGroupView* view : groupViews()) {
        if (view->groupID() == groupID) {
            return view;
        }
    }
    return nullptr;
}

void EditorWorkbenchView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(textBackground().resolve(this), kBackgroundOpacity));
}

} // namespace kestrova
