// The rows of the references panel: one line per folder, file, symbol and reference, painted directly,
// with mouse and keyboard selection handed to the panel.

#include "EditorUI/BasicEditorReferencesPanel.h"
#include "FileSystemDomain/FileNameDisplay.h"
#include "Shell/ShellClickFocus.h"
#include "Shell/ShellPlainText.h"

#include <QHelpEvent>
#include <QToolTip>

#include "EditorUI/BasicEditorReferencesPanelChrome.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace kestrova {

using namespace referencespanel;

namespace {

using Node = BasicEditorReferencesTree::Node;

// Picks the name handed to paintSymbol. The return after the switch serves a value outside the
// four enumerators and shows it as a file.
QString kindSymbol(Node::Kind kind)
{
    switch (kind) {
    case Node::Kind::folder:
        return QStringLiteral("folder");
    case Node::Kind::file:
        return QStringLiteral("doc.text");
    case Node::Kind::symbol:
        return QStringLiteral("function");
    case Node::Kind::reference:
        return QStringLiteral("arrow.turn.down.right");
    }
    return QStringLiteral("doc.text");
}

// Selection overrides the colours by kind, so that text on the selection plate has one colour. For
// symbols the detected kind decides, and a node without one is treated as unknown.
QColor titleColor(const Node& node, bool selected, const EditorThemePalette& theme)
{
    if (selected) {
        return theme.textForeground;
    }
    switch (node.kind) {
    case Node::Kind::folder:
        return withAlpha(theme.textForeground, 0.92);
    case Node::Kind::file:
        return theme.functionColor;
    case Node::Kind::symbol:
        switch (node.symbolKind.value_or(Node::SymbolKind::unknown)) {
        case Node::SymbolKind::function:
            return theme.functionColor;
        case Node::SymbolKind::type:
            return theme.typeColor;
        case Node::SymbolKind::variable:
            return theme.stringColor;
        case Node::SymbolKind::unknown:
            return theme.keywordColor;
        }
        return theme.keywordColor;
    case Node::Kind::reference:
        return withAlpha(theme.textForeground, 0.9);
    }
    return theme.textForeground;
}

QFont::Weight titleWeight(Node::Kind kind)
{
    switch (kind) {
    case Node::Kind::folder:
    case Node::Kind::file:
        return QFont::DemiBold;
    case Node::Kind::symbol:
        return QFont::Bold;
    case Node::Kind::reference:
        return QFont::Medium;
    }
    return QFont::Normal;
}

// A folder's or file's name and path hold whatever the file system allows: drawn with its control
// characters as visible escapes, as everywhere else names are shown. A reference's line of code
// and a symbol's name are drawn as they are.
QString shownText(const Node& node, const QString& text)
{
    return node.kind == Node::Kind::folder || node.kind == Node::Kind::file ? fileNameDisplay::visibleText(text) : text;
}

} // namespace

// Sets up the scroll area and the timer that holds back a group's toggle. The content is no child
// widget: rows are painted on the viewport at offsets taken from the scroll bar, so the range has
// to be kept up to date by updateScrollRange.
BasicEditorReferencesRowList::BasicEditorReferencesRowList(BasicEditorReferencesPanel* panel)
    : QAbstractScrollArea(panel)
    , m_panel(panel)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Its rows are a selection the keys act on: a click gives it the keys.
    ShellClickFocus::markSelectionView(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMinimumWidth(kMinimumWidth);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(kRowHeight);

    m_pendingToggle = new QTimer(this);
    m_pendingToggle->setSingleShot(true);
    // Waits as long as the system allows between the two clicks of a double click, so
    // mouseDoubleClickEvent has the chance to cancel first.
    m_pendingToggle->setInterval(QApplication::doubleClickInterval());
    connect(m_pendingToggle, &QTimer::timeout, this, [this] {
        // Takes the id and clears the member in one step, before the panel is called, so nothing
        // pending is left over if that call comes back into this widget.
        const std::optional<QString> id = std::exchange(m_pendingToggleNodeID, std::nullopt);
        if (!id) {
            return;
        }
        // Looked up by id at this moment because the tree may have been rebuilt during the wait; a
        // node that has gone is skipped. The local copy of the tree keeps the found node alive
        // while the panel handles the toggle.
        const BasicEditorReferencesTree tree = m_panel->tree();
        const auto found = tree.nodesByID.constFind(*id);
        if (found != tree.nodesByID.cend()) {
            m_panel->toggleExpansion(*found);
        }
    });
}

// Replaces everything the list shows. The row tops and content height are computed before the
// scroll range, which depends on them, and the repaint comes last. Hit testing and painting both
// rely on m_rowTops having one entry for each row, in ascending order.
void BasicEditorReferencesRowList::setRows(QList<Node> rows, std::optional<QString> selectedNodeID,
                                           QSet<QString> expandedNodeIDs, const EditorThemePalette& theme)
{
    m_rows = std::move(rows);
    m_selectedNodeID = std::move(selectedNodeID);
    m_expandedNodeIDs = std::move(expandedNodeIDs);
    // Setting a style sheet makes Qt restyle the bar, so it is done when the theme differs or none
    // is set yet. The second test covers a first call whose theme equals the initial m_theme. The
    // comparison has to come before m_theme is overwritten below.
    if (theme != m_theme || verticalScrollBar()->styleSheet().isEmpty()) {
        // A slim indicator in the theme's colours instead of the desktop's full scroll bar.
        const QColor handle = withAlpha(theme.lineNumberColor, 0.45);
        verticalScrollBar()->setStyleSheet(
            QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px 2px 0; }"
                           "QScrollBar::handle:vertical { background: rgba(%1, %2, %3, %4); border-radius: 3px;"
                           " min-height: 24px; }"
                           "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                           "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                .arg(handle.red())
                .arg(handle.green())
                .arg(handle.blue())
                .arg(handle.alpha()));
    }
    m_theme = theme;
    m_rowTops.clear();
    m_rowTops.reserve(m_rows.size());
    // Lays the rows out without gaps. For a folder, a file, a symbol and a reference the tops are
    // the padding, then one, two and three kRowHeight further down; the content ends after one
    // kReferenceRowHeight and a second padding.
    int top = kVerticalPadding;
    for (const Node& node : m_rows) {
        m_rowTops.append(top);
        top += rowHeight(node);
    }
    m_contentHeight = top + kVerticalPadding;
    updateScrollRange();
    viewport()->update();
}

int BasicEditorReferencesRowList::rowHeight(const Node& node)
{
    return node.kind == Node::Kind::reference ? kReferenceRowHeight : kRowHeight;
}

// Grows by 14 pixels a level, which is what indents the tree: 26 for a folder at depth 0, 68 for a
// reference at depth 3.
int BasicEditorReferencesRowList::iconCellWidth(const Node& node)
{
    return int(node.depth) * 14 + 26;
}

// Converts a row's content position into viewport coordinates by subtracting the scroll offset, so
// a row scrolled off the top has a negative y. An index out of range gives an empty rectangle.
QRect BasicEditorReferencesRowList::rowRect(int index) const
{
    if (index < 0 || index >= m_rows.size()) {
        return {};
    }
    return QRect(0, m_rowTops[index] - verticalScrollBar()->value(), viewport()->width(), rowHeight(m_rows[index]));
}

// Tool tips are caught here because the rows are no widgets that could carry one. The position in
// the event is relative to the viewport, which is what rowAt expects.
bool BasicEditorReferencesRowList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // Folders and files show their full path; the row itself shows it relative to the root.
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<int> index = rowAt(help->pos());
        if (index && m_rows[*index].toolTip) {
            shellplaintext::showToolTip(help->globalPos(), shownText(m_rows[*index], *m_rows[*index].toolTip), viewport());
        } else {
            // Takes away the tip of the row the pointer came from when the new place has none.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

std::optional<int> BasicEditorReferencesRowList::rowAt(QPoint viewportPoint) const
{
    // Back to content coordinates, in which m_rowTops is kept.
    const int y = viewportPoint.y() + verticalScrollBar()->value();
    // Binary search for the first row that starts below the point; the row before it is the
    // candidate. With tops 4, 28 and 52, a y of 28 finds 52 and so gives index 1: a row's first
    // pixel belongs to that row.
    const auto next = std::upper_bound(m_rowTops.cbegin(), m_rowTops.cend(), y);
    // The point lies in the padding above the first row, or there are no rows; stepping back one
    // would give index -1.
    if (next == m_rowTops.cbegin()) {
        return std::nullopt;
    }
    const int index = int(std::distance(m_rowTops.cbegin(), next)) - 1;
    // Rows touch each other, so this is met just below the last one, in the bottom padding or the
    // empty space under a short list.
    if (y >= m_rowTops[index] + rowHeight(m_rows[index])) {
        return std::nullopt;
    }
    return index;
}

QSize BasicEditorReferencesRowList::sizeHint() const
{
    // Asks for the full content height, but at least one row, so that an empty list does not ask
    // for a height near zero.
    return QSize(kIdealWidth, std::max(m_contentHeight, kRowHeight));
}

void BasicEditorReferencesRowList::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The range is the part of the content that does not fit: 500 pixels of rows in a 300 pixel
    // viewport scroll from 0 to 200. When all fits it is 0 to 0 and the as-needed bar goes away.
    // Qt clamps the current value into the new range.
    bar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
}

void BasicEditorReferencesRowList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The viewport's height is part of the scroll range, so the range is recomputed after the base
    // class has handled the resize.
    updateScrollRange();
}

void BasicEditorReferencesRowList::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRect dirty = event->rect();
    const int scroll = verticalScrollBar()->value();
    // Only the rows that meet the repainted area.
    const auto first = std::upper_bound(m_rowTops.cbegin(), m_rowTops.cend(), dirty.top() + scroll);
    // Steps back to the row that contains the top edge of the area, which may be partly visible.
    // The floor at zero covers an area that starts in the top padding.
    int index = std::max(0, int(std::distance(m_rowTops.cbegin(), first)) - 1);
    for (; index < m_rows.size(); ++index) {
        const QRect rect = rowRect(index);
        // Tops ascend, so once a row starts below the area no later one can meet it.
        if (rect.top() > dirty.bottom()) {
            break;
        }
        paintRow(painter, m_rows[index], rect);
    }
}

// Lays a row out from both ends: the icon cell takes the left, a reference's position takes the
// right, and title, count and subtitle share what is left between them. The rectangle comes from
// rowRect and so already includes scrolling.
void BasicEditorReferencesRowList::paintRow(QPainter& painter, const Node& node, const QRect& rect) const
{
    // Compares an optional with a plain id; with no selection it is empty and equals none.
    const bool selected = m_selectedNodeID == node.id;
    const QColor title = titleColor(node, selected, m_theme);
    const QColor secondary = selected ? withAlpha(m_theme.textForeground, 0.88) : m_theme.lineNumberColor;

    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(m_theme.selectionColor, 0.95));
        painter.drawRoundedRect(QRectF(rect).adjusted(5, 1, -5, -1), 4, 4);
        // A 2 pixel bar at the row's left edge, outside the rounded plate, which starts 5 pixels
        // in.
        painter.fillRect(QRectF(rect.left(), rect.top() + 4, 2, rect.height() - 8), m_theme.functionColor);
    }

    // QRect's centre is a whole pixel, and the half moves to that pixel's middle: a row 23 high at
    // top 0 gives 11.5.
    const double middle = rect.center().y() + 0.5;
    double x = rect.left() + 10;
    // The icon cell: disclosure and kind symbol, against its trailing edge.
    const double cellRight = x + iconCellWidth(node);
    const QColor iconColor = node.kind == Node::Kind::reference ? withAlpha(title, 0.75) : title;
    // For a file at depth 1 in a row starting at 0, the cell runs from 10 to 50, the kind symbol
    // from 40 to 50 and the chevron from 29 to 37; the text then starts at 58.
    const double kindLeft = cellRight - 10;
    const double disclosureLeft = kindLeft - 3 - 8;
    // A node without children gets no chevron, but its space stays reserved, so kind symbols at
    // the same depth line up.
    if (!node.children.isEmpty()) {
        const QString chevron =
            m_expandedNodeIDs.contains(node.id) ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
        paintSymbol(painter, chevron, QRectF(disclosureLeft, middle - 4, 8, 8), iconColor, 1.3);
    }
    paintSymbol(painter, kindSymbol(node.kind), QRectF(kindLeft, middle - 5, 10, 10), iconColor, 1.3);
    x = cellRight + 8;

    // The trailing line:column of a reference.
    double right = rect.right() - 10;
    // Drawn before the title because its width decides how much room the text block has.
    if (node.location) {
        // Uses the node's shownColumn, counted in visible characters, and not the column in the
        // location, which counts UTF-16 units.
        const QString position = QStringLiteral("%1:%2").arg(node.location->range.start.line).arg(node.shownColumn);
        const QFont font = monospaced(10, QFont::DemiBold);
        const double width = QFontMetricsF(font).horizontalAdvance(position);
        painter.setFont(font);
        painter.setPen(selected ? m_theme.textForeground : m_theme.functionColor);
        painter.drawText(QRectF(right - width, rect.top(), width + 1, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         position);
        right -= width + 8;
    }

    // The text block: title and count, then the subtitle.
    const QFont titleFont = monospaced(11, titleWeight(node.kind));
    const QFontMetricsF titleMetrics(titleFont);
    const bool hasSubtitle = node.subtitle && !node.subtitle->isEmpty();
    const QFont subtitleFont = monospaced(10);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    // Title and subtitle are centred as one block with a 1 pixel gap; without a subtitle the title
    // alone is centred.
    const double blockHeight = titleMetrics.height() + (hasSubtitle ? 1 + subtitleMetrics.height() : 0);
    const double top = middle - blockHeight / 2.0;
    const double room = std::max(0.0, right - x);

    QString countText;
    double countWidth = 0;
    const QFont countFont = monospaced(10, QFont::DemiBold);
    // References carry a count of 0 and show no number.
    if (node.count >= 1) {
        countText = QString::number(node.count);
        countWidth = QFontMetricsF(countFont).horizontalAdvance(countText);
    }
    // Holds back the count's width and its 5 pixel gap, so a long title is shortened before it can
    // push the number out of the row.
    const double titleRoom = std::max(0.0, room - (countWidth > 0 ? countWidth + 5 : 0));
    // Control characters are turned into escapes before measuring, since the escapes can be wider
    // than the raw text.
    const QString titleText = titleMetrics.elidedText(shownText(node, node.title), Qt::ElideRight, titleRoom);
    const double titleWidth = titleMetrics.horizontalAdvance(titleText);
    painter.setFont(titleFont);
    painter.setPen(title);
    painter.drawText(QRectF(x, top, titleWidth + 1, titleMetrics.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     titleText);
    if (!countText.isEmpty()) {
        painter.setFont(countFont);
        painter.setPen(secondary);
        painter.drawText(QRectF(x + titleWidth + 5, top, countWidth + 1, titleMetrics.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, countText);
    }
    if (hasSubtitle) {
        painter.setFont(subtitleFont);
        painter.setPen(withAlpha(secondary, 0.78));
        // The subtitle may use the full room, as the count stands beside the title and not on this
        // line.
        const QString subtitle = subtitleMetrics.elidedText(shownText(node, *node.subtitle), Qt::ElideRight, room);
        painter.drawText(QRectF(x, top + titleMetrics.height() + 1, room, subtitleMetrics.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, subtitle);
    }
}

void BasicEditorReferencesRowList::mousePressEvent(QMouseEvent* event)
{
    // Other buttons neither select nor toggle; the base class decides about them.
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const std::optional<int> index = rowAt(event->position().toPoint());
    if (!index) {
        return;
    }
    // A copy rather than a reference into m_rows: the node is still read after selectNode, and a
    // setRows call made by the panel in response would replace the list.
    const Node node = m_rows[*index];
    // Select and focus at once; a group's toggle waits to see whether this becomes a double click.
    m_panel->selectNode(node, false);
    if (node.kind != Node::Kind::reference && !node.children.isEmpty()) {
        // Remembers the id and not the index, since rows can shift before the timer fires.
        // References and nodes without children have nothing to toggle.
        m_pendingToggleNodeID = node.id;
        m_pendingToggle->start();
    }
    event->accept();
}

void BasicEditorReferencesRowList::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Qt delivers a press before the double click, and that press has already started the timer.
    // Stopping it here keeps the activation from being followed by a late toggle. This happens
    // before the row is looked up, so it holds even when the second click lands on empty space.
    m_pendingToggle->stop();
    m_pendingToggleNodeID.reset();
    const std::optional<int> index = rowAt(event->position().toPoint());
    if (!index) {
        return;
    }
    const Node node = m_rows[*index];
    m_panel->activateNode(node);
    event->accept();
}

void BasicEditorReferencesRowList::keyPressEvent(QKeyEvent* event)
{
    // Leaves combinations with Shift, Control, Alt or Meta to the base class. The keypad flag is
    // let through because the keypad's Enter carries it, and arrow keys can as well.
    if (event->modifiers() & ~(Qt::KeypadModifier)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        m_panel->handleMoveCommand(BasicEditorReferencesPanel::MoveDirection::up);
        break;
    case Qt::Key_Down:
        m_panel->handleMoveCommand(BasicEditorReferencesPanel::MoveDirection::down);
        break;
    case Qt::Key_Left:
        m_panel->handleMoveCommand(BasicEditorReferencesPanel::MoveDirection::left);
        break;
    case Qt::Key_Right:
        m_panel->handleMoveCommand(BasicEditorReferencesPanel::MoveDirection::right);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_panel->activateSelection();
        break;
    default:
        // Unhandled keys return before the accept below, leaving the base class to decide whether
        // the event travels on.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void BasicEditorReferencesRowList::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Passes the focus state on to the panel, which owns the selection this list merely displays.
    m_panel->setRowListFocused(true);
}

void BasicEditorReferencesRowList::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_panel->setRowListFocused(false);
}

} // namespace kestrova
