#include "EditorUI/BasicEditorReferencesPanel.h"

#include "EditorUI/BasicEditorReferenceEditorPreview.h"
#include "EditorUI/EditorChromeSymbols.h"
#include "EditorUI/EditorCoordinator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

using Node = BasicEditorReferencesTree::Node;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

QFont monospaced(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Draws a named symbol fitted into `target`. The chrome icon set lacks a few of the names the panel
// uses; those are drawn here as simple strokes in the same spirit.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& target, QColor color, double weight = 1.6)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QRectF box = target.adjusted(target.width() * 0.12, target.height() * 0.12, -target.width() * 0.12,
                                       -target.height() * 0.12);
    if (name == u"chevron.down") {
        painter.setPen(pen);
        QPainterPath path;
        path.moveTo(box.left(), box.top() + box.height() * 0.3);
        path.lineTo(box.center().x(), box.top() + box.height() * 0.75);
        path.lineTo(box.right(), box.top() + box.height() * 0.3);
        painter.drawPath(path);
    } else if (name == u"chevron.right") {
        painter.setPen(pen);
        QPainterPath path;
        path.moveTo(box.left() + box.width() * 0.3, box.top());
        path.lineTo(box.left() + box.width() * 0.75, box.center().y());
        path.lineTo(box.left() + box.width() * 0.3, box.bottom());
        painter.drawPath(path);
    } else if (name == u"arrow.turn.down.right") {
        painter.setPen(pen);
        QPainterPath path;
        path.moveTo(box.left() + box.width() * 0.2, box.top());
        path.lineTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.65);
        path.lineTo(box.right(), box.top() + box.height() * 0.65);
        path.moveTo(box.right() - box.width() * 0.3, box.top() + box.height() * 0.35);
        path.lineTo(box.right(), box.top() + box.height() * 0.65);
        path.lineTo(box.right() - box.width() * 0.3, box.top() + box.height() * 0.95);
        painter.drawPath(path);
    } else if (name == u"point.3.connected.trianglepath.dotted") {
        const QPointF a(box.left() + box.width() * 0.15, box.bottom() - box.height() * 0.15);
        const QPointF b(box.center().x(), box.top() + box.height() * 0.12);
        const QPointF c(box.right() - box.width() * 0.15, box.bottom() - box.height() * 0.15);
        QPen dotted = pen;
        dotted.setWidthF(weight * 0.7);
        dotted.setStyle(Qt::DotLine);
        painter.setPen(dotted);
        painter.drawLine(a, b);
        painter.drawLine(b, c);
        painter.drawLine(c, a);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const double radius = box.width() * 0.14;
        for (const QPointF& point : {a, b, c}) {
            painter.drawEllipse(point, radius, radius);
        }
    } else if (const std::optional<ShellTemplateImage> image = editorSymbolImage(name)) {
        image->paint(painter, target, color);
    }
    painter.restore();
}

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

// A small indeterminate progress indicator: an arc turning while it is shown.
class ReferencesProgressIndicator final : public QWidget {
public:
    explicit ReferencesProgressIndicator(QWidget* parent)
        : QWidget(parent)
        , m_timer(new QTimer(this))
    {
        setFixedSize(14, 14);
        m_timer->setInterval(80);
        QObject::connect(m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

    void setColor(QColor color)
    {
        m_color = color;
        update();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        m_timer->start();
    }

    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        m_timer->stop();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF circle = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(QPen(withAlpha(m_color, 0.25), 2));
        painter.drawEllipse(circle);
        painter.setPen(QPen(m_color, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(circle, -m_angle * 16, 100 * 16);
    }

private:
    QTimer* m_timer;
    QColor m_color = Qt::gray;
    int m_angle = 0;
};

} // namespace

// MARK: - Resize handle

class BasicEditorReferencesPanel::ResizeHandle final : public QWidget {
public:
    explicit ResizeHandle(BasicEditorReferencesPanel* panel)
        : QWidget(panel)
        , m_panel(panel)
    {
        setToolTip(QStringLiteral("Resize references"));
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const EditorThemePalette& theme = m_panel->values().theme;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillRect(rect(), withAlpha(theme.lineNumberColor, 0.2));
        const QRectF capsule((width() - 44) / 2.0, (height() - 2) / 2.0, 44, 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(theme.lineNumberColor, 0.45));
        painter.drawRoundedRect(capsule, 1, 1);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_pressY = event->globalPosition().y();
            m_dragging = false;
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_pressY) {
            return;
        }
        // Measured in screen coordinates: the strip itself moves while the panel grows.
        const double translation = event->globalPosition().y() - *m_pressY;
        if (!m_dragging && std::abs(translation) < 1.0) {
            return;
        }
        m_dragging = true;
        m_panel->resizeDragChanged(translation);
    }

    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (m_dragging) {
            m_panel->resizeDragEnded();
        }
        m_pressY.reset();
        m_dragging = false;
    }

private:
    BasicEditorReferencesPanel* m_panel;
    std::optional<double> m_pressY;
    bool m_dragging = false;
};

// MARK: - Header

class BasicEditorReferencesPanel::CloseButton final : public QAbstractButton {
public:
    explicit CloseButton(BasicEditorReferencesPanel* panel)
        : QAbstractButton(panel)
        , m_panel(panel)
    {
        setToolTip(QStringLiteral("Close references"));
        setFixedSize(22, 22);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF symbol(QRectF(rect()).center() - QPointF(5, 5), QSizeF(10, 10));
        paintSymbol(painter, QStringLiteral("xmark"), symbol, m_panel->values().theme.lineNumberColor);
    }

private:
    BasicEditorReferencesPanel* m_panel;
};

class BasicEditorReferencesPanel::Header final : public QWidget {
public:
    explicit Header(BasicEditorReferencesPanel* panel)
        : QWidget(panel)
        , m_panel(panel)
    {
    }

    static QString countText(qsizetype count) { return QString::number(count); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const BasicEditorReferencesPanelValues& values = m_panel->values();
        const EditorThemePalette& theme = values.theme;
        const QColor foreground = theme.lineNumberColor;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillRect(rect(), withAlpha(theme.editorBackground, 0.36));

        double x = 10;
        const double middle = height() / 2.0;
        paintSymbol(painter, QStringLiteral("point.3.connected.trianglepath.dotted"), QRectF(x, middle - 6, 12, 12),
                    foreground, 1.4);
        x += 12 + 8;

        // The title takes what the count and the close button leave.
        const QString count = countText(values.state.locations.size());
        const QFont countFont = monospaced(10, QFont::DemiBold);
        const double countWidth = QFontMetricsF(countFont).horizontalAdvance(count) + 10;
        const double closeLeft = width() - 10 - 22;
        const QFont titleFont = monospaced(11, QFont::DemiBold);
        const QFontMetricsF titleMetrics(titleFont);
        const double titleRoom = std::max(0.0, closeLeft - 8 - countWidth - 8 - x);
        const QString title = titleMetrics.elidedText(values.state.title, Qt::ElideRight, titleRoom);
        painter.setFont(titleFont);
        painter.setPen(foreground);
        const double titleWidth = titleMetrics.horizontalAdvance(title);
        painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        x += titleWidth + 8;

        const double countHeight = QFontMetricsF(countFont).height() + 2;
        const QRectF plate(x, middle - countHeight / 2.0, countWidth, countHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(theme.textForeground, 0.08));
        painter.drawRoundedRect(plate, 4, 4);
        painter.setFont(countFont);
        painter.setPen(foreground);
        painter.drawText(plate, Qt::AlignCenter, count);
    }

private:
    BasicEditorReferencesPanel* m_panel;
};

// MARK: - Row list

BasicEditorReferencesRowList::BasicEditorReferencesRowList(BasicEditorReferencesPanel* panel)
    : QAbstractScrollArea(panel)
    , m_panel(panel)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMinimumWidth(kMinimumWidth);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(kRowHeight);

    m_pendingToggle = new QTimer(this);
    m_pendingToggle->setSingleShot(true);
    m_pendingToggle->setInterval(QApplication::doubleClickInterval());
    connect(m_pendingToggle, &QTimer::timeout, this, [this] {
        const std::optional<QString> id = std::exchange(m_pendingToggleNodeID, std::nullopt);
        if (!id) {
            return;
        }
        const BasicEditorReferencesTree tree = m_panel->tree();
        const auto found = tree.nodesByID.constFind(*id);
        if (found != tree.nodesByID.cend()) {
            m_panel->toggleExpansion(*found);
        }
    });
}

void BasicEditorReferencesRowList::setRows(QList<Node> rows, std::optional<QString> selectedNodeID,
                                           QSet<QString> expandedNodeIDs, const EditorThemePalette& theme)
{
    m_rows = std::move(rows);
    m_selectedNodeID = std::move(selectedNodeID);
    m_expandedNodeIDs = std::move(expandedNodeIDs);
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

int BasicEditorReferencesRowList::iconCellWidth(const Node& node)
{
    return int(node.depth) * 14 + 26;
}

QRect BasicEditorReferencesRowList::rowRect(int index) const
{
    if (index < 0 || index >= m_rows.size()) {
        return {};
    }
    return QRect(0, m_rowTops[index] - verticalScrollBar()->value(), viewport()->width(), rowHeight(m_rows[index]));
}

std::optional<int> BasicEditorReferencesRowList::rowAt(QPoint viewportPoint) const
{
    const int y = viewportPoint.y() + verticalScrollBar()->value();
    const auto next = std::upper_bound(m_rowTops.cbegin(), m_rowTops.cend(), y);
    if (next == m_rowTops.cbegin()) {
        return std::nullopt;
    }
    const int index = int(std::distance(m_rowTops.cbegin(), next)) - 1;
    if (y >= m_rowTops[index] + rowHeight(m_rows[index])) {
        return std::nullopt;
    }
    return index;
}

QSize BasicEditorReferencesRowList::sizeHint() const
{
    return QSize(kIdealWidth, std::max(m_contentHeight, kRowHeight));
}

void BasicEditorReferencesRowList::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
}

void BasicEditorReferencesRowList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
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
    int index = std::max(0, int(std::distance(m_rowTops.cbegin(), first)) - 1);
    for (; index < m_rows.size(); ++index) {
        const QRect rect = rowRect(index);
        if (rect.top() > dirty.bottom()) {
            break;
        }
        paintRow(painter, m_rows[index], rect);
    }
}

void BasicEditorReferencesRowList::paintRow(QPainter& painter, const Node& node, const QRect& rect) const
{
    const bool selected = m_selectedNodeID == node.id;
    const QColor title = titleColor(node, selected, m_theme);
    const QColor secondary = selected ? withAlpha(m_theme.textForeground, 0.88) : m_theme.lineNumberColor;

    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(m_theme.selectionColor, 0.95));
        painter.drawRoundedRect(QRectF(rect).adjusted(5, 1, -5, -1), 4, 4);
        painter.fillRect(QRectF(rect.left(), rect.top() + 4, 2, rect.height() - 8), m_theme.functionColor);
    }

    const double middle = rect.center().y() + 0.5;
    double x = rect.left() + 10;
    // The icon cell: disclosure and kind symbol, against its trailing edge.
    const double cellRight = x + iconCellWidth(node);
    const QColor iconColor = node.kind == Node::Kind::reference ? withAlpha(title, 0.75) : title;
    const double kindLeft = cellRight - 10;
    const double disclosureLeft = kindLeft - 3 - 8;
    if (!node.children.isEmpty()) {
        const QString chevron =
            m_expandedNodeIDs.contains(node.id) ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
        paintSymbol(painter, chevron, QRectF(disclosureLeft, middle - 4, 8, 8), iconColor, 1.3);
    }
    paintSymbol(painter, kindSymbol(node.kind), QRectF(kindLeft, middle - 5, 10, 10), iconColor, 1.3);
    x = cellRight + 8;

    // The trailing line:column of a reference.
    double right = rect.right() - 10;
    if (node.location) {
        const QString position = QStringLiteral("%1:%2").arg(node.location->range.start.line).arg(
            node.location->range.start.column);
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
    const double blockHeight = titleMetrics.height() + (hasSubtitle ? 1 + subtitleMetrics.height() : 0);
    const double top = middle - blockHeight / 2.0;
    const double room = std::max(0.0, right - x);

    QString countText;
    double countWidth = 0;
    const QFont countFont = monospaced(10, QFont::DemiBold);
    if (node.count >= 1) {
        countText = QString::number(node.count);
        countWidth = QFontMetricsF(countFont).horizontalAdvance(countText);
    }
    const double titleRoom = std::max(0.0, room - (countWidth > 0 ? countWidth + 5 : 0));
    const QString titleText = titleMetrics.elidedText(node.title, Qt::ElideRight, titleRoom);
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
        const QString subtitle = subtitleMetrics.elidedText(*node.subtitle, Qt::ElideRight, room);
        painter.drawText(QRectF(x, top + titleMetrics.height() + 1, room, subtitleMetrics.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, subtitle);
    }
}

void BasicEditorReferencesRowList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const std::optional<int> index = rowAt(event->position().toPoint());
    if (!index) {
        return;
    }
    const Node node = m_rows[*index];
    // Select and focus at once; a group's toggle waits to see whether this becomes a double click.
    m_panel->selectNode(node, false);
    if (node.kind != Node::Kind::reference && !node.children.isEmpty()) {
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
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void BasicEditorReferencesRowList::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_panel->setRowListFocused(true);
}

void BasicEditorReferencesRowList::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_panel->setRowListFocused(false);
}

// MARK: - Panel

BasicEditorReferencesPanel::BasicEditorReferencesPanel(EditorCoordinator* coordinator, QWidget* parent)
    : QWidget(parent)
    , m_coordinator(coordinator)
{
    m_resizeHandle = new ResizeHandle(this);
    m_header = new Header(this);
    m_closeButton = new CloseButton(this);
    m_closeButton->setParent(m_header);
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] {
        if (m_values.onClose) {
            const auto onClose = m_values.onClose;
            onClose();
        }
    });

    m_loading = new QWidget(this);
    auto* loadingLayout = new QHBoxLayout(m_loading);
    loadingLayout->setSpacing(8);
    loadingLayout->addStretch(1);
    m_progress = new ReferencesProgressIndicator(m_loading);
    m_loadingLabel = new QLabel(QStringLiteral("Finding references"), m_loading);
    m_loadingLabel->setFont(monospaced(11));
    loadingLayout->addWidget(m_progress);
    loadingLayout->addWidget(m_loadingLabel);
    loadingLayout->addStretch(1);

    m_message = new QLabel(QStringLiteral("No references found"), this);
    m_message->setFont(monospaced(11));
    m_message->setAlignment(Qt::AlignCenter);

    m_results = new QWidget(this);
    auto* resultsLayout = new QHBoxLayout(m_results);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->setSpacing(0);
    m_rowList = new BasicEditorReferencesRowList(this);
    m_rowList->setParent(m_results);
    m_divider = new QWidget(m_results);
    m_divider->setFixedWidth(1);
    m_divider->setAutoFillBackground(true);
    m_preview = new BasicEditorReferenceEditorPreview(m_results);
    resultsLayout->addWidget(m_rowList, 1);
    resultsLayout->addWidget(m_divider);
    resultsLayout->addWidget(m_preview, 1);

    for (QWidget* child : {static_cast<QWidget*>(m_resizeHandle), static_cast<QWidget*>(m_header), m_loading,
                           static_cast<QWidget*>(m_message), m_results}) {
        child->hide();
    }
}

BasicEditorReferencesPanel::~BasicEditorReferencesPanel()
{
    // The rows report focus changes to the panel, also while they are torn down: take them down while
    // the panel is still whole.
    delete m_results;
    m_results = nullptr;
    m_rowList = nullptr;
    m_preview = nullptr;
}

void BasicEditorReferencesPanel::setValues(BasicEditorReferencesPanelValues values)
{
    const bool wasShown = m_contentShown;
    const QList<EditorReferenceLocation> previousLocations = m_values.state.locations;
    m_values = std::move(values);
    m_contentShown = m_values.state.isOpen;
    if (m_contentShown && (!wasShown || previousLocations != m_values.state.locations)) {
        synchronizeTreeState();
    }
    render();
}

void BasicEditorReferencesPanel::render()
{
    const EditorThemePalette& theme = m_values.theme;
    const ResultKind kind = resultKind();

    QPalette labels = palette();
    labels.setColor(QPalette::WindowText, theme.lineNumberColor);
    m_loadingLabel->setPalette(labels);
    static_cast<ReferencesProgressIndicator*>(m_progress)->setColor(theme.lineNumberColor);
    m_message->setPalette(labels);
    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::Window, withAlpha(theme.lineNumberColor, 0.22));
    m_divider->setPalette(dividerPalette);

    if (kind == ResultKind::results) {
        m_rowList->setRows(rows(), m_selectedNodeID, m_expandedNodeIDs, theme);
        const std::optional<EditorReferenceLocation> location = previewLocation();
        std::optional<EditorReferencePreview> preview;
        if (location) {
            const auto found = m_values.state.previews.constFind(location->id());
            if (found != m_values.state.previews.cend()) {
                preview = *found;
            }
        }
        m_preview->setValues(m_coordinator, location, preview, theme);
    }
    // Shown after the values are in, so that the preview appears with the current reference.
    m_resizeHandle->setVisible(m_contentShown);
    m_header->setVisible(m_contentShown);
    m_loading->setVisible(kind == ResultKind::loading);
    m_message->setVisible(kind == ResultKind::empty);
    m_results->setVisible(kind == ResultKind::results);
    layoutChildren();
    update();
    m_header->update();
    m_resizeHandle->update();
}

QList<BasicEditorReferencesTree::Node> BasicEditorReferencesPanel::rows() const
{
    return tree().visibleNodes(m_expandedNodeIDs);
}

BasicEditorReferencesPanel::ResultKind BasicEditorReferencesPanel::resultKind() const
{
    if (!m_contentShown) {
        return ResultKind::none;
    }
    if (m_values.state.isLoading) {
        return ResultKind::loading;
    }
    return m_values.state.locations.isEmpty() ? ResultKind::empty : ResultKind::results;
}

void BasicEditorReferencesPanel::layoutChildren()
{
    const int width = this->width();
    m_resizeHandle->setGeometry(0, 0, width, kResizeHandleHeight);
    m_header->setGeometry(0, kResizeHandleHeight, width, kHeaderHeight);
    m_closeButton->move(width - 10 - m_closeButton->width(), (kHeaderHeight - m_closeButton->height()) / 2);
    const QRect area(0, kResizeHandleHeight + kHeaderHeight, width,
                     std::max(0, height() - kResizeHandleHeight - kHeaderHeight));
    m_loading->setGeometry(area);
    m_message->setGeometry(area);
    m_results->setGeometry(area);
}

void BasicEditorReferencesPanel::paintEvent(QPaintEvent*)
{
    if (!m_contentShown) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(m_values.theme.gutterBackground, 0.98));
    painter.fillRect(QRectF(0, 0, width(), 0.5), withAlpha(m_values.theme.lineNumberColor, 0.22));
}

void BasicEditorReferencesPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void BasicEditorReferencesPanel::setRowListFocused(bool focused)
{
    m_isFocused = focused;
}

// MARK: - Navigation

void BasicEditorReferencesPanel::synchronizeTreeState()
{
    const BasicEditorReferencesTree tree = this->tree();
    m_expandedNodeIDs = tree.expandableNodeIDs();
    if (m_selectedNodeID && tree.nodesByID.contains(*m_selectedNodeID)) {
        return;
    }
    if (const std::optional<QString> first = tree.firstReferenceNodeID()) {
        m_selectedNodeID = first;
    } else if (!tree.roots.isEmpty()) {
        m_selectedNodeID = tree.roots.first();
    } else {
        m_selectedNodeID.reset();
    }
}

void BasicEditorReferencesPanel::toggleExpansion(const Node& node)
{
    if (m_expandedNodeIDs.contains(node.id)) {
        m_expandedNodeIDs.remove(node.id);
    } else {
        m_expandedNodeIDs.insert(node.id);
    }
    render();
}

void BasicEditorReferencesPanel::selectNode(const Node& node, bool togglesGroup)
{
    m_selectedNodeID = node.id;
    setRowListFocused(true);
    if (m_rowList->isVisible()) {
        m_rowList->setFocus(Qt::MouseFocusReason);
    }
    if (togglesGroup && node.kind != Node::Kind::reference && !node.children.isEmpty()) {
        toggleExpansion(node);
    } else {
        render();
    }
}

void BasicEditorReferencesPanel::activateNode(const Node& node)
{
    m_selectedNodeID = node.id;
    const std::optional<EditorReferenceLocation> location = node.location ? node.location : firstReferenceLocation(node);
    if (location) {
        render();
        openLocation(*location);
    } else if (!node.children.isEmpty()) {
        toggleExpansion(node);
    } else {
        render();
    }
}

bool BasicEditorReferencesPanel::activateSelection()
{
    if (!m_selectedNodeID) {
        return true;
    }
    const BasicEditorReferencesTree tree = this->tree();
    const auto found = tree.nodesByID.constFind(*m_selectedNodeID);
    if (found == tree.nodesByID.cend()) {
        return true;
    }
    const Node node = *found;
    const std::optional<EditorReferenceLocation> location = node.location ? node.location : firstReferenceLocation(node);
    if (location) {
        openLocation(*location);
    } else if (!node.children.isEmpty()) {
        toggleExpansion(node);
    }
    return true;
}

void BasicEditorReferencesPanel::openLocation(const EditorReferenceLocation& location)
{
    if (m_values.onOpen) {
        const auto onOpen = m_values.onOpen;
        onOpen(location);
    }
}

void BasicEditorReferencesPanel::handleMoveCommand(MoveDirection direction)
{
    switch (direction) {
    case MoveDirection::up:
        moveSelection(-1);
        break;
    case MoveDirection::down:
        moveSelection(1);
        break;
    case MoveDirection::left:
        collapseOrSelectParent();
        break;
    case MoveDirection::right:
        expandOrSelectFirstChild();
        break;
    }
}

void BasicEditorReferencesPanel::moveSelection(int delta)
{
    const QList<Node> rows = this->rows();
    if (rows.isEmpty()) {
        return;
    }
    qsizetype current = 0;
    if (m_selectedNodeID) {
        for (qsizetype index = 0; index < rows.size(); ++index) {
            if (rows[index].id == *m_selectedNodeID) {
                current = index;
                break;
            }
        }
    }
    const qsizetype target = std::clamp<qsizetype>(current + delta, 0, rows.size() - 1);
    m_selectedNodeID = rows[target].id;
    render();
}

void BasicEditorReferencesPanel::collapseOrSelectParent()
{
    if (!m_selectedNodeID) {
        return;
    }
    const BasicEditorReferencesTree tree = this->tree();
    const auto found = tree.nodesByID.constFind(*m_selectedNodeID);
    if (found == tree.nodesByID.cend()) {
        return;
    }
    if (!found->children.isEmpty() && m_expandedNodeIDs.contains(found->id)) {
        m_expandedNodeIDs.remove(found->id);
    } else if (found->parentID) {
        m_selectedNodeID = found->parentID;
    } else {
        return;
    }
    render();
}

void BasicEditorReferencesPanel::expandOrSelectFirstChild()
{
    if (!m_selectedNodeID) {
        return;
    }
    const BasicEditorReferencesTree tree = this->tree();
    const auto found = tree.nodesByID.constFind(*m_selectedNodeID);
    if (found == tree.nodesByID.cend() || found->children.isEmpty()) {
        return;
    }
    if (!m_expandedNodeIDs.contains(found->id)) {
        m_expandedNodeIDs.insert(found->id);
    } else {
        m_selectedNodeID = found->children.first();
    }
    render();
}

std::optional<EditorReferenceLocation> BasicEditorReferencesPanel::firstReferenceLocation(const Node& node) const
{
    const BasicEditorReferencesTree tree = this->tree();
    // Depth first over the children in display order; the expansion plays no part.
    const std::function<std::optional<EditorReferenceLocation>(const Node&)> search =
        [&tree, &search](const Node& parent) -> std::optional<EditorReferenceLocation> {
        for (const QString& childID : parent.children) {
            const auto child = tree.nodesByID.constFind(childID);
            if (child == tree.nodesByID.cend()) {
                continue;
            }
            if (child->location) {
                return child->location;
            }
            if (std::optional<EditorReferenceLocation> found = search(*child)) {
                return found;
            }
        }
        return std::nullopt;
    };
    return search(node);
}

std::optional<EditorReferenceLocation> BasicEditorReferencesPanel::previewLocation() const
{
    if (m_selectedNodeID) {
        const BasicEditorReferencesTree tree = this->tree();
        const auto found = tree.nodesByID.constFind(*m_selectedNodeID);
        if (found != tree.nodesByID.cend()) {
            if (found->location) {
                return found->location;
            }
            if (std::optional<EditorReferenceLocation> first = firstReferenceLocation(*found)) {
                return first;
            }
        }
    }
    if (m_values.state.locations.isEmpty()) {
        return std::nullopt;
    }
    return m_values.state.locations.first();
}

void BasicEditorReferencesPanel::resizeDragChanged(double translationY)
{
    const double start = m_resizeStartHeight.value_or(m_values.height);
    m_resizeStartHeight = start;
    if (m_values.onResize) {
        const auto onResize = m_values.onResize;
        onResize(start - translationY);
    }
}

void BasicEditorReferencesPanel::resizeDragEnded()
{
    m_resizeStartHeight.reset();
}

} // namespace kestrova
