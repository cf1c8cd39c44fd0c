/*
 * Shows completion proposals as a rounded card and keeps it in step with a completion session.
 * rebuild() is the way in: it stores the colours and callback, then lets a shown list fade out,
 * hides an empty one, or refills the model and sizes the card to its rows. The model cuts a window
 * of rows out of the session's items, the delegate paints them from the model's roles, and
 * select() turns a clicked row back into a session index. One animation drives the effect's
 * progress, which decides between the steady card with its shadow and the scaled, fading one.
 */
#include "EditorUI/BasicEditorCompletionPopup.h"
#include "Shell/ShellBandedPaint.h"

#include "EditorUI/EditorChromeSymbols.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace kestrova {

namespace {

constexpr double rowPadding = 8;
constexpr double rowGap = 8;
constexpr double symbolFrameWidth = 16;
constexpr double symbolSide = 11;
constexpr double minimumFlexibleSpace = 8;

QFont monospacedFont(int pixels, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Scales the colour's own alpha instead of replacing it: a colour already at 0.5 given 0.24 ends
// at 0.12.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// Shared by the row clip, the card's fill and its outline, so that the three follow the same
// corners.
QPainterPath cardPath(const QRectF& bounds)
{
    QPainterPath path;
    path.addRoundedRect(bounds, BasicEditorCompletionPopup::kCornerRadius, BasicEditorCompletionPopup::kCornerRadius);
    return path;
}

} // namespace

CompletionPopupModel::CompletionPopupModel(QObject* parent) : QAbstractListModel(parent) { }

void CompletionPopupModel::setState(const CompletionState& state)
{
    // The rows, the selected row and the first row change together inside the reset, so a view
    // never reads a mix of old and new.
    beginResetModel();
    m_items.clear();
    m_selectedRow.reset();
    if (!state.isActive()) {
        // A closed session sends the window back to the top, so the next one does not open
        // scrolled.
        m_firstRow = 0;
    } else {
        const QList<CompletionItem> visible = state.visibleItems();
        // The last position that still fills the window: 20 items with 7 rows give 13, and 7 items
        // or fewer give 0.
        const qsizetype largestFirst = std::max<qsizetype>(0, visible.size() - kMaximumRows);
        // Starts from the window shown before, pulled back when filtering has left fewer items.
        qsizetype first = std::min<qsizetype>(m_firstRow, largestFirst);
        // The window of rows follows the selection: it moves only as far as needed to show it.
        const std::optional<qsizetype> selected = state.selectedIndex();
        if (selected && *selected >= 0 && *selected < visible.size()) {
            // With the window at 0 and item 9 selected, the bounds are 3 and 9, so it moves to 3
            // and shows 3 to 9. Selecting item 2 next gives the bounds -4 and 2, and it moves up
            // to 2.
            first = std::clamp<qsizetype>(first, *selected - kMaximumRows + 1, *selected);
        }
        m_firstRow = int(std::clamp<qsizetype>(first, 0, largestFirst));
        m_items = visible.mid(m_firstRow, kMaximumRows);
        // A selection outside the visible items leaves no row highlighted. Item 9 in a window
        // starting at 3 becomes row 6.
        if (selected && *selected >= m_firstRow && *selected < m_firstRow + m_items.size()) {
            m_selectedRow = int(*selected - m_firstRow);
        }
    }
    endResetModel();
}

int CompletionPopupModel::rowCount(const QModelIndex& parent) const
{
    // A list has no nested rows, so a valid parent must report none.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant CompletionPopupModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size()) {
        return {};
    }
    const CompletionItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.label;
    case ItemIDRole:
        return item.id;
    case DetailRole:
        return item.detail.value_or(QString());
    case SymbolNameRole:
        return completionKindSymbolName(item.kind);
    case IsSelectedRole:
        // An empty selection equals no row number, so nothing is highlighted then.
        return m_selectedRow == index.row();
    default:
        return {};
    }
}

CompletionPopupRowDelegate::CompletionPopupRowDelegate(QObject* parent) : QStyledItemDelegate(parent) { }

QSize CompletionPopupRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The same size for every row, as the list's uniform item sizes require; rebuild() counts on
    // this height when it sizes the card.
    return QSize(BasicEditorCompletionPopup::kWidth, kRowHeight);
}

void CompletionPopupRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    // The clip, font and pens set below would otherwise carry over to the next row painted with
    // this painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Rows stay inside the popup's rounded corners.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        // The clip is the whole card in viewport coordinates, not the row, so the rounding falls
        // on the card's corners and not on those of rows in the middle.
        painter->setClipPath(cardPath(view->viewport()->rect()));
    }
    const QRectF row = option.rect;
    if (index.data(CompletionPopupModel::IsSelectedRole).toBool()) {
        painter->fillRect(row, withAlpha(m_colors.foldingIndicatorColor, 0.18));
    }

    double x = row.left() + rowPadding;
    const double right = row.right() + 1 - rowPadding;
    // Centres the 11 wide symbol in its 16 wide column, 2.5 from either side.
    const QRectF symbolFrame(x + (symbolFrameWidth - symbolSide) / 2, row.center().y() - symbolSide / 2, symbolSide,
                             symbolSide);
    if (const std::optional<ShellTemplateImage> symbol =
            editorSymbolImage(index.data(CompletionPopupModel::SymbolNameRole).toString())) {
        symbol->paint(*painter, symbolFrame, m_colors.foldingIndicatorColor);
    }
    // Moves on even when no symbol was found, so labels stay aligned from row to row.
    x += symbolFrameWidth + rowGap;

    const QFont labelFont = monospacedFont(11, QFont::Medium);
    const QFont detailFont = monospacedFont(10, QFont::Normal);
    const QString label = index.data(Qt::DisplayRole).toString();
    const QString detail = index.data(CompletionPopupModel::DetailRole).toString();
    const double available = std::max(0.0, right - x);

    double detailWidth = 0;
    if (!detail.isEmpty()) {
        // The label comes first; the detail gets what it needs up to half of what is left.
        const double labelNeeds = QFontMetricsF(labelFont).horizontalAdvance(label);
        const double detailNeeds = QFontMetricsF(detailFont).horizontalAdvance(detail);
        const double afterLabel = available - minimumFlexibleSpace - labelNeeds;
        // With 208 available, a label needing 150 and a detail needing 120, 50 is left after the
        // label but half of the free space is 100. The detail gets 100, the label the other 100,
        // and 8 stays between them; both are then elided.
        detailWidth = std::min(detailNeeds, std::max(afterLabel, (available - minimumFlexibleSpace) / 2));
        detailWidth = std::max(0.0, detailWidth);
    }
    const double labelWidth =
        std::max(0.0, available - (detail.isEmpty() ? 0.0 : detailWidth + minimumFlexibleSpace));

    painter->setFont(labelFont);
    painter->setPen(m_colors.textForeground);
    painter->drawText(QRectF(x, row.top(), labelWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetricsF(labelFont).elidedText(label, Qt::ElideRight, labelWidth));
    if (!detail.isEmpty() && detailWidth > 0) {
        painter->setFont(detailFont);
        painter->setPen(m_colors.lineNumberColor);
        painter->drawText(QRectF(right - detailWidth, row.top(), detailWidth, row.height()),
                          Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetricsF(detailFont).elidedText(detail, Qt::ElideRight, detailWidth));
    }
    painter->restore();
}

// The popup's outline, drawn above the rows.
class BasicEditorCompletionPopup::Border final : public QWidget {
public:
    explicit Border(QWidget* parent) : QWidget(parent)
    {
        // The outline covers the whole list, so clicks have to pass through it to reach the rows.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QColor color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, 1);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Centred on the edge: half the line lies inside the clipped card.
        const QPainterPath outline = cardPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        bandedpaint::inBands(painter, rect(), bandedpaint::kOutlineRows, [&] { painter.drawPath(outline); });
    }
};

// The card's shadow, and while the popup appears its scale and fade: the card is drawn scaled around
// its top-left corner at the appearance's opacity, the shadow left out until it is over.
class BasicEditorCompletionPopup::Transition final : public QGraphicsDropShadowEffect {
public:
    using QGraphicsDropShadowEffect::QGraphicsDropShadowEffect;

    // Written from outside; whoever changes it while the card is shown must also call update() to
    // have it redrawn. At 1 the effect is a plain drop shadow.
    double progress = 1;

protected:
    void draw(QPainter* painter) override
    {
        if (progress >= 1) {
            QGraphicsDropShadowEffect::draw(painter);
            return;
        }
        QPoint offset;
        // Taken without padding because no shadow is drawn here; the offset is where the card's
        // top-left corner lies.
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        // Halfway through, at 0.5, the scale is 0.98 + 0.02 * 0.5 = 0.99.
        const double scale = kAppearStartScale + (1 - kAppearStartScale) * progress;
        painter->save();
        // Multiplied into the painter's opacity, so one set further out still counts.
        painter->setOpacity(painter->opacity() * progress);
        // Moving to the corner before scaling is what keeps that corner in place while the card
        // shrinks.
        painter->translate(offset);
        painter->scale(scale, scale);
        painter->drawPixmap(QPointF(0, 0), pixmap);
        painter->restore();
    }
};

BasicEditorCompletionPopup::BasicEditorCompletionPopup(const CompletionState& state, const EditorTheme& theme,
                                                       Selection onSelect, QWidget* parent)
    : QWidget(parent)
    , m_model(new CompletionPopupModel(this))
    , m_delegate(new CompletionPopupRowDelegate(this))
    , m_list(new QListView(this))
    , m_border(new Border(this))
    , m_transition(new Transition(this))
    , m_appearAnimation(new QVariantAnimation(this))
{
    // Neither the popup nor its list may take focus, or typing would leave the text while
    // proposals are shown.
    setFocusPolicy(Qt::NoFocus);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    // The highlight comes from the model's IsSelectedRole, so the view's own selection stays off
    // and cannot show a second one.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The model hands over seven rows at most and the card is sized to fit them, so there is
    // nothing for the view to scroll.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(false);
    // The list and its viewport stay transparent so that the card filled in paintEvent() shows
    // through behind the rows.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    connect(m_list, &QListView::clicked, this, &BasicEditorCompletionPopup::select);

    m_transition->setColor(QColor(0, 0, 0, qRound(0.22 * 255)));
    m_transition->setBlurRadius(28);
    m_transition->setOffset(0, 8);
    // A widget holds a single graphics effect, so the shadow and the fade have to live in the same
    // one. The widget takes ownership of it.
    setGraphicsEffect(m_transition);
    m_appearAnimation->setStartValue(0.0);
    m_appearAnimation->setEndValue(1.0);
    m_appearAnimation->setDuration(kAppearMilliseconds);
    m_appearAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_appearAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_transition->progress = value.toDouble();
        m_transition->update();
    });
    // Emitted when a fade runs to its end, not when stop() cuts it short, so a list reopened
    // halfway is not hidden by this handler.
    connect(m_appearAnimation, &QVariantAnimation::finished, this, [this] {
        if (m_disappearing) {
            finishDisappearing();
        }
    });

    // Comes last because it uses the children, the effect and the animation set up above.
    rebuild(state, theme, std::move(onSelect));
}

// Brings the popup in line with the given state; the colours and callback are stored before the
// closing check, so a list that is fading out follows a theme change too.
void BasicEditorCompletionPopup::rebuild(const CompletionState& state, const EditorTheme& theme, Selection onSelect,
                                         int availableWidth)
{
    m_colors = theme.colors();
    m_onSelect = std::move(onSelect);
    m_delegate->setColors(m_colors);
    m_border->color = withAlpha(m_colors.lineNumberColor, 0.24);

    // An open session whose filter matches nothing counts as closing as well.
    const bool closing = !state.isActive() || state.visibleItems().isEmpty();
    // A popup that is not on screen has nothing to fade, so it falls through to the branch for no
    // rows and hides at once.
    if (closing && isVisible() && parentWidget() != nullptr && parentWidget()->isVisible()) {
        // Shown: it goes with the transition, its last rows kept until it is over.
        if (!m_disappearing) {
            // Started once; further rebuilds during the fade leave it running instead of beginning
            // again.
            startDisappearing();
        }
        return;
    }
    const bool wasDisappearing = m_disappearing;
    if (wasDisappearing) {
        // A list opened during the fade takes over: the fade stops and clicks count again.
        m_appearAnimation->stop();
        m_disappearing = false;
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    m_model->setState(state);

    const int rows = m_model->rowCount();
    if (rows == 0) {
        m_appearAnimation->stop();
        m_transition->progress = 1;
        setFixedSize(0, 0);
        hide();
        return;
    }
    // Three rows make the card 84 high. An available width of 90 is raised to 120, and one of 400
    // is cut to 260.
    setFixedSize(std::clamp(availableWidth, kMinimumWidth, kWidth), rows * CompletionPopupRowDelegate::kRowHeight);
    // Over its siblings in the host; without a host the owner decides where and when it shows.
    if (parentWidget() != nullptr) {
        // Whole in the first frame after the answer: a list that fades in is not there to read or
        // pick from until its fade is over.
        m_appearAnimation->stop();
        m_transition->progress = 1;
        show();
        raise();
    }
    // A theme change can leave rows and size as they were, so the card, the rows and the outline
    // are told to repaint explicitly.
    update();
    m_list->viewport()->update();
    m_border->update();
}

void BasicEditorCompletionPopup::startDisappearing()
{
    const double from = m_transition->progress;
    m_appearAnimation->stop();
    m_disappearing = true;
    // The rows still shown belong to a closed list: a click on them must not accept anything.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_appearAnimation->setStartValue(from);
    m_appearAnimation->setEndValue(0.0);
    // From 1 the fade lasts the full 120 ms; from 0.5 it would last 60, keeping the same pace. The
    // floor of 1 avoids a zero duration.
    m_appearAnimation->setDuration(std::max(1, int(kAppearMilliseconds * from)));
    m_appearAnimation->start();
}

void BasicEditorCompletionPopup::finishDisappearing()
{
    // Clears the flag and lets clicks through again, so that the next list starts out usable, then
    // drops the rows that were kept for the fade.
    m_disappearing = false;
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_model->setState(CompletionState());
    m_transition->progress = 1;
    setFixedSize(0, 0);
    hide();
}

double BasicEditorCompletionPopup::appearance() const
{
    return m_transition->progress;
}

void BasicEditorCompletionPopup::select(const QModelIndex& index)
{
    // Backs up the mouse attribute: a row left from a closed list has no matching item in the
    // session any more.
    if (!index.isValid() || m_disappearing) {
        return;
    }
    // A copy, since the callback may rebuild the popup.
    if (const Selection callback = m_onSelect) {
        // Row 2 of a window starting at item 3 is item 5 of the session.
        callback(m_model->firstRow() + index.row());
    }
}

void BasicEditorCompletionPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath card = cardPath(rect());
    const QBrush fill(withAlpha(m_colors.gutterBackground, 0.98));
    bandedpaint::inBands(painter, rect(), bandedpaint::kOutlineRows, [&] { painter.fillPath(card, fill); });
}

void BasicEditorCompletionPopup::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_list->setGeometry(rect());
    m_border->setGeometry(rect());
    // Raised over the list, or the selected row's tint would cover the outline at the card's edge.
    m_border->raise();
}

} // namespace kestrova
