#include "EditorWorkbench/EditorWorkbenchView.h"

#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchViewDrawing.h"

#include "EditorUI/EditorChromeSymbols.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/TavikTextEditor.h"
#include "FileSystemDomain/FileNameDisplay.h"
#include "Shell/ShellBandedPaint.h"
#include "Shell/ShellClickFocus.h"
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
#include <QRegion>
#include <QResizeEvent>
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

// What an empty group shows: a document symbol over "Open a file from the Workspace panel", both
// in the secondary text colour, centred in the group. A narrow group wraps the words onto more
// lines; a group too short for the symbol shows the words alone. Clicks pass through to the group.
class GroupPlaceholder final : public QWidget {
public:
    static constexpr int kSymbolSize = 24;
    static constexpr int kSpacing = 10;
    static constexpr int kMargin = 12;

    explicit GroupPlaceholder(QWidget* parent)
        : QWidget(parent)
        , m_symbol(editorSymbolImage(QStringLiteral("doc.text")))
    {
        setObjectName(QStringLiteral("groupPlaceholder"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setAccessibleName(text());
    }

    static QString text() { return QApplication::translate("EditorWorkbenchView", "Open a file from the Workspace panel"); }

    // Where the words are drawn, and whether the symbol stands above them.
    QRect textRect(bool* withSymbol = nullptr) const
    {
        const QFontMetrics metrics(sizedFont(this, 12, QFont::Medium));
        const int room = std::max(1, width() - 2 * kMargin);
        const int textHeight = metrics.boundingRect(QRect(0, 0, room, 1 << 20), kTextFlags, text()).height();
        const bool symbol = m_symbol && kSymbolSize + kSpacing + textHeight <= height();
        if (withSymbol != nullptr) {
            *withSymbol = symbol;
        }
        const int total = (symbol ? kSymbolSize + kSpacing : 0) + textHeight;
        const int top = std::max(0, (height() - total) / 2) + (symbol ? kSymbolSize + kSpacing : 0);
        return QRect(kMargin, top, room, textHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = ShellTheme::secondaryText().resolve(this);
        bool withSymbol = false;
        const QRect words = textRect(&withSymbol);
        if (withSymbol) {
            m_symbol->paint(painter, QRectF((width() - kSymbolSize) / 2.0, words.top() - kSpacing - kSymbolSize,
                                            kSymbolSize, kSymbolSize),
                            color);
        }
        painter.setFont(sizedFont(this, 12, QFont::Medium));
        painter.setPen(color);
        painter.drawText(words, kTextFlags, text());
    }

private:
    static constexpr int kTextFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

    std::optional<ShellTemplateImage> m_symbol;
};

// The focused group's ring: a hairline in the accent colour over the whole group, above everything
// else and transparent to the pointer. Masked to its border, so that a repaint inside the group (a
// keystroke's line) does not repaint the ring.
class GroupFocusRing final : public QWidget {
public:
    explicit GroupFocusRing(EditorWorkbenchGroupView* group) : QWidget(group), m_group(group)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int border = static_cast<int>(std::ceil(EditorWorkbenchGroupView::kFocusRingWidth));
        setMask(QRegion(rect()) - QRegion(rect().adjusted(border, border, -border, -border)));
    }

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
        bandedpaint::inBands(painter, rect(), bandedpaint::kOutlineRows, [&] {
            painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
        });
    }

private:
    EditorWorkbenchGroupView* m_group;
};

} // namespace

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

void EditorWorkbenchGroupView::takeKeys()
{
    if (m_editor != nullptr && m_coordinator && !m_editor->isHidden()) {
        m_editor->setFocus(Qt::OtherFocusReason);
        m_coordinator->focusEditor(FocusReason::userInteraction());
    } else {
        setFocus(Qt::OtherFocusReason);
    }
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
        // The reason names the file: shown as the words it is.
        m_refusalNote->setTextFormat(Qt::PlainText);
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
        // The keyboard of an editor hidden for its refused file stays with the group: left alone, it
        // would pass to the next widget of the window, a terminal pane, which would run what the
        // user typed for the file.
        const QWidget* focused = QApplication::focusWidget();
        if (focused != nullptr && (focused == m_editor || m_editor->isAncestorOf(focused))) {
            setFocus(Qt::OtherFocusReason);
        }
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
        // A press on the editor's scroll bars scrolls it and leaves the keys, and the group, as they were.
        if (press->button() == Qt::LeftButton && (widget == m_editor || m_editor->isAncestorOf(widget))
            && !ShellClickFocus::pressStaysOutOf(widget, m_editor) && m_store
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
    // Redrawing the tree takes the group views out of it and puts them back where the new tree has
    // them (a split moves the group that was split into a new split view). A group view hidden on
    // the way would hand the keyboard to the next widget of the window, a terminal pane say, or to
    // none. Whatever in a group the new tree keeps held the keys before, it holds them after,
    // whichever road changed the layout (a tab's menu, a command, the palette).
    QPointer<QWidget> keysHolder;
    QPointer<EditorWorkbenchGroupView> keysGroup;
    const bool reshaped = !m_drawnLayout || *m_drawnLayout != layout;
    m_drawnLayout = layout;
    if (QWidget* focused = QApplication::focusWidget(); reshaped && focused != nullptr && isAncestorOf(focused)) {
        for (QWidget* widget = focused; widget != nullptr && widget != this; widget = widget->parentWidget()) {
            if (auto* group = qobject_cast<EditorWorkbenchGroupView*>(widget)) {
                if (EditorLayoutService::groupIDs(layout).contains(group->groupID())) {
                    keysHolder = focused;
                    keysGroup = group;
                    // Held by the workbench itself, still shown, while the tree is rebuilt.
                    setFocus(Qt::OtherFocusReason);
                }
                break;
            }
        }
    }
    EditorWorkbenchLayoutNodeView::GroupViewPool pool;
    m_root->release(layout, m_pool, pool);
    m_root->apply(layout, pool);
    for (EditorWorkbenchGroupView* unused : std::as_const(pool)) {
        discard(unused);
    }
    if (keysGroup && QApplication::focusWidget() == this) {
        if (keysHolder && keysHolder->isVisible()) {
            keysHolder->setFocus(Qt::OtherFocusReason);
        } else {
            keysGroup->takeKeys();
        }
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
    // Translucent and as tall as the window: in bands, every frame of a fade over it.
    bandedpaint::fillRect(painter, rect(), withOpacity(textBackground().resolve(this), kBackgroundOpacity));
}

} // namespace kestrova
