/*
 * Draws the palette's panel and turns typing, keys and clicks into calls on the store. Data flows
 * one way: the field's edits go to the store, the store's `changed` runs `render`, and `render`
 * copies the state into the field, model, list, empty state and footer. Keys reach the view
 * through an event filter on the field and the list, so the field can keep the focus while the
 * arrows move the highlight. The panel's look is painted once into a cached picture, which both
 * the panel and the query field draw from. Once detached from the store, the view keeps showing
 * its last entries and passes nothing on.
 */
#include "CommandPalette/CommandPaletteView.h"

#include "CommandPalette/CommandPalettePaint.h"
#include "CommandPalette/CommandPaletteRow.h"
#include "Shell/ShellSlimScrollBar.h"
#include "Shell/ShellWindowBuffer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEngine>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova {

namespace {

// One-line texts, never clipped to their line (low descenders stay whole).
constexpr int kLeadingText = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip;
constexpr int kTrailingText = Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip;
constexpr int kHeaderPadding = 14;
constexpr int kHeaderSpacing = 10;
constexpr int kModeIconWidth = 18;
constexpr int kModeIconPixelSize = 15;
constexpr int kFieldPixelSize = 17;
constexpr int kModeLabelPixelSize = 10;
constexpr double kModeLabelHorizontalPadding = 7;
constexpr double kModeLabelVerticalPadding = 3;
constexpr double kModeLabelRadius = 6;
constexpr int kFooterPadding = 10;
constexpr int kFooterSpacing = 8;
constexpr int kFooterPixelSize = 10;
constexpr double kKeyHintPadding = 4;
constexpr int kEmptyStateTopPadding = 68;
constexpr int kEmptyStateSpacing = 8;
constexpr int kEmptySymbolPixelSize = 21;

// The context must stay the one named in the footer's QT_TRANSLATE_NOOP marks, or the lookup
// misses their translations.
QString translated(const char* text)
{
    return QCoreApplication::translate("CommandPaletteView", text);
}

// Scales the alpha the colour already has instead of replacing it: a colour at alpha 0.5 with
// opacity 0.7 ends at 0.35.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QFont modeLabelFont()
{
    return CommandPalettePaint::font(kModeLabelPixelSize, QFont::DemiBold);
}

// Both the painting of the label and the placing of the field measure with this, so the field ends
// where the label's box begins.
QSizeF modeLabelSize(const QString& text)
{
    const QFontMetricsF metrics(modeLabelFont());
    return QSizeF(metrics.horizontalAdvance(text) + 2 * kModeLabelHorizontalPadding,
                  metrics.height() + 2 * kModeLabelVerticalPadding);
}

// The query field. Its caret blinks, and each blink repaints the caret's strip; a see-through field
// would have that strip repainted through every widget beneath it (the backdrop and the window under
// the palette, down to the terminal's cells). The panel is opaque under the field, so the field paints
// the panel's picture under its text itself and says it is opaque: a blink repaints the field alone.
//
// Nor need a blink repaint the field: the caret shows and hides over the same pixels. The first two
// blinks after anything else painted the field are painted, and the window's pixels of each kept; the
// blinks after them put those two pictures back in turn, straight into the window's buffer, without a
// paint (the line control's blink tick is taken before it asks for one). Any other paint of the field
// drops them, and a picture that cannot be put back (the field moved, something lies over it) is
// painted again the usual way.
class PaletteQueryField : public QLineEdit {
public:
    // `paintUnder` paints what lies beneath the given widget and returns whether that is fully
    // opaque there. It is called on each paint of the field, so whatever it captures must live as
    // long as the field does.
    explicit PaletteQueryField(std::function<bool(QPainter&, const QWidget*)> paintUnder)
        : m_paintUnder(std::move(paintUnder))
    {
        // The line control that blinks the caret: its tick comes here first.
        for (QObject* child : children()) {
            // The control's class is private to Qt, so it is found by its class name. If no child
            // matches, no filter is installed and each blink is painted the usual way.
            if (child->inherits("QWidgetLineControl")) {
                child->installEventFilter(this);
            }
        }
    }

    // The blinks' pictures kept (0, 1 or 2).
    int keptBlinks() const { return int(m_blinks.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Other events, and timer ticks while the field lacks the focus, go through untouched.
        if (event->type() != QEvent::Timer || watched == this || !hasFocus()) {
            return QLineEdit::eventFilter(watched, event);
        }
        if (m_blinks.size() == 2) {
            // Returning true keeps the tick from the control, so its own caret state stands still
            // while the two pictures alternate: with both kept, successive ticks put back 0, 1, 0,
            // 1.
            if (shellwindowbuffer::put(this, m_blinks[m_nextBlink])) {
                m_nextBlink = 1 - m_nextBlink;
                return true;
            }
            // A picture that could not be put back makes both stale, so this tick is painted and
            // the next pair is collected from it on.
            m_blinks.clear();
        }
        // The control flips its caret and asks for the strip's paint, which is kept.
        m_blinkTick = true;
        // `m_blinkTick` stays set until the next paint, which uses it to tell a blink from other
        // repaints.
        return QLineEdit::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        // The device and transform are read while the painter is active, and the painter ends with
        // its block, because the line edit opens a painter of its own on this widget and only one
        // may be active at a time.
        bool opaque = false;
        QPaintDevice* device = nullptr;
        QTransform deviceTransform;
        {
            QPainter painter(this);
            painter.setClipRegion(event->region());
            opaque = m_paintUnder(painter, this);
            device = painter.paintEngine() != nullptr ? painter.paintEngine()->paintDevice() : nullptr;
            deviceTransform = painter.deviceTransform();
        }
        // Takes effect from the next update on; the panel's picture changes only with its look.
        if (opaque != testAttribute(Qt::WA_OpaquePaintEvent)) {
            setAttribute(Qt::WA_OpaquePaintEvent, opaque);
        }
        // Text and caret go on top of the panel's picture. The pixels are taken only after this,
        // when the strip is complete.
        QLineEdit::paintEvent(event);
        keepBlink(event->region(), device, deviceTransform);
    }

private:
    // Called after each paint of the field. It either adds the strip just painted to the kept
    // pictures or drops them all, so that the list never holds pixels older than the last ordinary
    // paint.
    void keepBlink(const QRegion& region, QPaintDevice* device, const QTransform& deviceTransform)
    {
        // Read and cleared in one step, so a tick vouches for one paint only and a later repaint
        // is not taken for a blink.
        const bool blink = std::exchange(m_blinkTick, false);
        std::optional<ShellBufferPixels> picture;
        // A picture covers one rectangle. A region of several rectangles was gathered from more
        // than the caret's strip and is not kept.
        if (blink && region.rectCount() == 1) {
            picture = shellwindowbuffer::take(this, device, deviceTransform, region.boundingRect());
        }
        // The two pictures must cover the same area to stand in for each other. The first blink
        // leaves one picture and a second over the same strip makes the pair. A blink over another
        // strip drops the first and starts again with itself.
        if (!picture || (!m_blinks.empty() && (m_blinks.front().area != picture->area || m_blinks.size() == 2))) {
            m_blinks.clear();
        }
        if (picture) {
            m_blinks.push_back(std::move(*picture));
            // After the second picture is added, the screen shows that one, so the next tick must
            // begin with the older, at index 0.
            m_nextBlink = 0;
        }
    }

    std::function<bool(QPainter&, const QWidget*)> m_paintUnder;
    bool m_blinkTick = false;
    // The pictures of the last two painted blinks, and which of them the next blink puts back.
    std::vector<ShellBufferPixels> m_blinks;
    int m_nextBlink = 0;
};

// The search header: the mode icon, the field, the mode label. Icon and label are painted; the field
// takes the width between them.
class PaletteHeader : public QWidget {
public:
    // Setting the parent hands the field's ownership to the header. The field sits in no layout;
    // `placeField` positions it by hand.
    PaletteHeader(QLineEdit* field, QWidget* parent)
        : QWidget(parent)
        , m_field(field)
    {
        setFixedHeight(CommandPaletteView::headerHeight);
        m_field->setParent(this);
    }

    void setMode(CommandPaletteMode mode)
    {
        // The label's width depends on the mode, so the field is placed anew before the header
        // repaints.
        m_mode = mode;
        placeField();
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { placeField(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double middle = height() / 2.0;
        const QRectF icon(kHeaderPadding, middle - kModeIconWidth / 2.0, kModeIconWidth, kModeIconWidth);
        CommandPalettePaint::paintSymbol(painter, CommandPaletteView::modeSymbol(m_mode), icon, kModeIconPixelSize,
                                         CommandPalettePaint::secondaryText(this));

        const QString label = title(m_mode);
        const QSizeF size = modeLabelSize(label);
        // Placed back from the right edge by the label's own width, so a longer label grows to the
        // left and the field gives way.
        const QRectF box(width() - kHeaderPadding - size.width(), middle - size.height() / 2, size.width(),
                         size.height());
        painter.setBrush(CommandPalettePaint::subtleFill(this));
        painter.setPen(QPen(withOpacity(CommandPalettePaint::stroke(this), 0.7), 0.5));
        // The border lies inside the shape.
        painter.drawRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), kModeLabelRadius, kModeLabelRadius);
        painter.setFont(modeLabelFont());
        painter.setPen(CommandPalettePaint::secondaryText(this));
        painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, label);

        // The field follows the colour scheme it is drawn in.
        QPalette palette = m_field->palette();
        const QColor text = CommandPalettePaint::primaryText(this);
        const QColor placeholder = CommandPalettePaint::tertiaryText(this);
        // Setting a palette makes the field repaint, so it is set only when a colour really
        // differs; otherwise each paint of the header would cause another paint of the field. The
        // base is transparent so that the field does not cover the panel's picture it has just
        // painted.
        if (palette.color(QPalette::Text) != text || palette.color(QPalette::PlaceholderText) != placeholder) {
            palette.setColor(QPalette::Text, text);
            palette.setColor(QPalette::PlaceholderText, placeholder);
            palette.setColor(QPalette::Base, Qt::transparent);
            m_field->setPalette(palette);
        }
    }

private:
    // The field starts at 14 + 18 + 10 = 42. With a label 50 wide, it ends 14 + 50 + 10 = 74 short
    // of the header's right edge. The label's width is rounded up so the field never runs under
    // it, and a header too narrow for both gives a field of width 0, not a negative one.
    void placeField()
    {
        const int left = kHeaderPadding + kModeIconWidth + kHeaderSpacing;
        const int labelWidth = int(std::ceil(modeLabelSize(title(m_mode)).width()));
        const int right = width() - kHeaderPadding - labelWidth - kHeaderSpacing;
        const int fieldHeight = m_field->sizeHint().height();
        m_field->setGeometry(left, (height() - fieldHeight) / 2, std::max(0, right - left), fieldHeight);
    }

    QLineEdit* m_field;
    CommandPaletteMode m_mode = CommandPaletteMode::files;
};

// The hairline between the header and the results.
class PaletteDivider : public QWidget {
public:
    explicit PaletteDivider(QWidget* parent)
        : QWidget(parent)
    {
        // One pixel high; the view's fixed size counts this pixel, so the two must change
        // together.
        setFixedHeight(1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), CommandPalettePaint::stroke(this));
    }
};

} // namespace

// The list only shows entries. The highlight comes from the store through the model, hence no
// selection of its own, and it takes no focus, so that a click on a row leaves the caret in the
// query field.
CommandPaletteResultList::CommandPaletteResultList(QWidget* parent)
    : QListView(parent)
{
    applySlimScrollBar(this);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The scroll animation sets the bar's value directly and counts on it being pixels; scrolling
    // by item would make it jump from row to row.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setAutoScroll(false);
    setFocusPolicy(Qt::NoFocus);
    setUniformItemSizes(false);
    // Neither the viewport nor the list fills its background, so the panel's picture shows between
    // and behind the rows.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    const int padding = CommandPaletteView::listPadding;
    setViewportMargins(padding, padding, padding, padding);
}

CommandPaletteEmptyState::CommandPaletteEmptyState(QWidget* parent)
    : QWidget(parent)
{
}

QString CommandPaletteEmptyState::titleText()
{
    return translated("No results");
}

QString CommandPaletteEmptyState::messageText()
{
    return translated("Try a different query or switch palette mode.");
}

// Lays out symbol, title and message from the top down, each starting below the one before. The
// symbol starts 68 below the padded top, and the title 21 + 8 = 29 below that. Texts too wide for
// the panel are elided.
void CommandPaletteEmptyState::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = CommandPalettePaint::secondaryText(this);
    const QFont title = CommandPalettePaint::font(12, QFont::DemiBold);
    const QFont message = CommandPalettePaint::font(10);
    const int titleHeight = QFontMetrics(title).height();
    const int messageHeight = QFontMetrics(message).height();
    const QRect area = rect().adjusted(CommandPaletteView::listPadding, CommandPaletteView::listPadding,
                                       -CommandPaletteView::listPadding, 0);
    int top = area.top() + kEmptyStateTopPadding;
    CommandPalettePaint::paintSymbol(painter, QStringLiteral("sparkle.magnifyingglass"),
                                     QRectF(area.left(), top, area.width(), kEmptySymbolPixelSize),
                                     kEmptySymbolPixelSize, color);
    top += kEmptySymbolPixelSize + kEmptyStateSpacing;
    painter.setPen(color);
    painter.setFont(title);
    painter.drawText(QRect(area.left(), top, area.width(), titleHeight), Qt::AlignCenter | Qt::TextDontClip,
                     QFontMetrics(title).elidedText(titleText(), Qt::ElideRight, area.width()));
    top += titleHeight + kEmptyStateSpacing;
    painter.setFont(message);
    painter.drawText(QRect(area.left(), top, area.width(), messageHeight), Qt::AlignCenter | Qt::TextDontClip,
                     QFontMetrics(message).elidedText(messageText(), Qt::ElideRight, area.width()));
}

CommandPaletteFooter::CommandPaletteFooter(QWidget* parent)
    : QWidget(parent)
{
    // `height` is this class's constant and hides the widget's method of that name, which is why
    // the painting code writes `QWidget::height()`.
    setFixedHeight(height);
}

// A status replaces the whole text, count included. Otherwise 12 entries with the notice "Partial"
// read "12 results · Partial".
QString CommandPaletteFooter::resultText(const CommandPaletteState& state)
{
    if (state.status) {
        return *state.status;
    }
    QString text = QString::number(state.items.size()) + QStringLiteral(" results");
    if (state.notice) {
        text += QStringLiteral(" · ") + *state.notice;
    }
    return text;
}

void CommandPaletteFooter::setResultText(const QString& text)
{
    // `render` sets this on each change of the state, so an unchanged text must not cost a
    // repaint.
    if (text != m_resultText) {
        m_resultText = text;
        update();
    }
}

// The key hints are laid out from the left, and the result text then gets whatever width remains,
// aligned to the right.
void CommandPaletteFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The strip's shade is painted by the panel, within its rounded corners.
    const double middle = QWidget::height() / 2.0;
    const QFont font = CommandPalettePaint::font(kFooterPixelSize, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QColor secondary = CommandPalettePaint::secondaryText(this);

    double left = kFooterPadding;
    // The labels are only marked for translation here and are looked up at each paint. The key
    // signs are not translated.
    const std::pair<const char*, const char*> hints[] = {
        {"↑↓", QT_TRANSLATE_NOOP("CommandPaletteView", "Navigate")},
        {"↵", QT_TRANSLATE_NOOP("CommandPaletteView", "Open")},
        {"esc", QT_TRANSLATE_NOOP("CommandPaletteView", "Close")},
    };
    for (const auto& [key, label] : hints) {
        const QRectF hint =
            CommandPalettePaint::paintCapsule(painter, left, middle, QString::fromUtf8(key), kKeyHintPadding, this);
        left = hint.right() + kFooterSpacing;
        const QString text = translated(label);
        const double width = metrics.horizontalAdvance(text);
        painter.setFont(font);
        painter.setPen(secondary);
        painter.drawText(QRectF(left, 0, width + 1, QWidget::height()), kLeadingText, text);
        left += width + kFooterSpacing;
    }

    const double right = QWidget::width() - kFooterPadding;
    // With a footer 600 wide and hints ending at 200, the text may use 590 - 200 = 390 and is
    // elided beyond that. When the hints leave nothing, the room is 0 and not negative.
    const double room = std::max(0.0, right - left);
    const QString shown = metrics.elidedText(m_resultText, Qt::ElideRight, room);
    painter.setFont(font);
    painter.setPen(CommandPalettePaint::tertiaryText(this));
    painter.drawText(QRectF(right - room, 0, room, QWidget::height()), kTrailingText, shown);
}

// The child widgets are created without a parent and get one below, through `setParent` or the
// layout, which then owns them. The field's callback reaches into other members, which is sound
// because it first runs at a paint, after construction.
CommandPaletteView::CommandPaletteView(CommandPaletteStore* store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_field(new PaletteQueryField(
          [this](QPainter& painter, const QWidget* child) { return paintPanelUnder(painter, child); }))
    , m_list(new CommandPaletteResultList)
    , m_model(new CommandPaletteResultModel(this))
    , m_emptyState(new CommandPaletteEmptyState)
    , m_footer(new CommandPaletteFooter)
    , m_scroll(new QVariantAnimation(this))
{
    // The sum matches the layout below, which has no margins or spacing: header, a divider of 1,
    // results, footer. A new row in the layout needs its height added here.
    setFixedSize(width, headerHeight + 1 + resultsHeight + CommandPaletteFooter::height);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoMousePropagation);

    m_field->setFrame(false);
    m_field->setFont(CommandPalettePaint::font(kFieldPixelSize));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setClearButtonEnabled(false);
    // The filter sees the field's keys before the line edit does, which is what lets the arrows,
    // Return and Escape act on the palette.
    m_field->installEventFilter(this);
    m_header = new PaletteHeader(m_field, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(new PaletteDivider(this));

    auto* results = new QWidget(this);
    // The list and the empty state share this area and `render` shows one of them at a time; the
    // fixed height keeps the footer in place when they swap.
    results->setFixedHeight(resultsHeight);
    auto* resultsLayout = new QVBoxLayout(results);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->setSpacing(0);
    m_list->setParent(results);
    m_emptyState->setParent(results);
    resultsLayout->addWidget(m_list);
    resultsLayout->addWidget(m_emptyState);
    layout->addWidget(results);
    layout->addWidget(m_footer);

    m_list->setModel(m_model);
    m_list->setItemDelegate(new CommandPaletteRow(m_list));
    m_list->installEventFilter(this);

    m_scroll->setEasingCurve(QEasingCurve::Linear);
    m_scroll->setDuration(scrollMilliseconds);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_list->verticalScrollBar()->setValue(value.toInt()); });

    // `textEdited` is sent for the user's edits only, not for `setText`. So when `render` writes
    // the store's text back, it does not return to the store as a new query.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_store) {
            m_store->setQuery(text);
        }
    });
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            activateRow(index.row());
        }
    });
    if (m_store) {
        connect(m_store, &CommandPaletteStore::changed, this, &CommandPaletteView::render);
    }
    // Shows the state the store already has, without waiting for its next change. It touches every
    // child widget, so it must come last.
    render();
}

QString CommandPaletteView::modeSymbol(CommandPaletteMode mode)
{
    switch (mode) {
    case CommandPaletteMode::symbols:
        return QStringLiteral("number");
    case CommandPaletteMode::commands:
        return QStringLiteral("command");
    // Files share the return after the switch, which also serves a value outside the enumeration.
    case CommandPaletteMode::files:
        break;
    }
    return QStringLiteral("doc.text.magnifyingglass");
}

bool CommandPaletteView::isQueryFocused() const
{
    return m_field->hasFocus();
}

// Cuts the view off from the store while it may still be on screen. The connection is dropped
// before the pointer, the running scroll stops where it is, and clicks and focus are given up so
// that input goes elsewhere.
void CommandPaletteView::detachFromStore()
{
    if (m_store) {
        disconnect(m_store, nullptr, this, nullptr);
    }
    m_store = nullptr;
    m_scroll->stop();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_field->clearFocus();
}

// Brings every part in line with the store's state. It can run at any time and as often as wanted,
// since the costlier steps are skipped when nothing differs.
void CommandPaletteView::render()
{
    if (!m_store) {
        return;
    }
    const CommandPaletteState& state = m_store->state();
    if (state.query.mode != m_mode) {
        m_mode = state.query.mode;
        static_cast<PaletteHeader*>(m_header)->setMode(m_mode);
    }
    m_field->setPlaceholderText(placeholder(m_mode));
    // Written back only when it differs, so the cursor stays where the user typed.
    if (m_field->text() != state.query.text) {
        m_field->setText(state.query.text);
    }
    // Rows all of one height are laid out without asking each row for its size, so a long list is
    // not read (and sorted) in full to be shown.
    if (m_list->uniformItemSizes() != state.items.rowsShareShape()) {
        m_list->setUniformItemSizes(state.items.rowsShareShape());
    }
    // The model must hold the new entries before the scroll below, which checks the index against
    // the model's row count.
    m_model->setEntries(state.items, state.selectedIndex);
    const bool isEmpty = state.items.isEmpty();
    m_list->setVisible(!isEmpty);
    m_emptyState->setVisible(isEmpty);
    m_footer->setResultText(CommandPaletteFooter::resultText(state));

    // The first render has no previous index and so does not scroll. Later ones scroll only when
    // the index changes: 0 to 3 scrolls, while new entries under an unchanged index leave the list
    // where it is.
    const std::optional<qint64> previous = std::exchange(m_shownSelectedIndex, state.selectedIndex);
    if (previous && *previous != state.selectedIndex) {
        scrollToSelection(state.selectedIndex);
    }
}

// Lets the list work out the target by really scrolling there, then goes back and animates the
// way. With the bar at 0 and a target of 240, the bar jumps to 240, is put back to 0, and runs
// from 0 to 240. An index outside the rows is ignored.
void CommandPaletteView::scrollToSelection(qint64 index)
{
    if (index < 0 || index >= m_model->rowCount()) {
        return;
    }
    // A scroll still running would go on moving the bar, so it is stopped before the starting
    // value is read.
    m_scroll->stop();
    m_list->layOutRows();
    QScrollBar* bar = m_list->verticalScrollBar();
    const int from = bar->value();
    m_list->scrollTo(m_model->index(int(index)), QAbstractItemView::PositionAtCenter);
    const int to = bar->value();
    // A hidden view stays at the target with no animation, and equal values leave nothing to
    // animate.
    if (from == to || !isVisible()) {
        return;
    }
    bar->setValue(from);
    m_scroll->setStartValue(from);
    m_scroll->setEndValue(to);
    m_scroll->start();
}

// The store offers only relative moves, so a click on row 5 with the highlight on 2 becomes three
// moves by 1. The pointer to the store is tested again after each move, because the move reports a
// change and whoever listens may detach this view.
void CommandPaletteView::activateRow(int row)
{
    if (!m_store) {
        return;
    }
    // Steps the highlight to the row one entry at a time, stopping where a step no longer moves it (the
    // entries may have changed under the pointer), then carries out whatever is highlighted.
    while (m_store && m_store->state().selectedIndex != row) {
        const qint64 before = m_store->state().selectedIndex;
        m_store->moveSelection(before < row ? 1 : -1);
        if (!m_store || m_store->state().selectedIndex == before) {
            break;
        }
    }
    if (m_store) {
        m_store->activateSelected();
    }
}

bool CommandPaletteView::isPaletteKey(const QKeyEvent* event)
{
    // The keypad modifier is ignored because the keypad's Enter carries it, as do the arrow keys
    // on macOS. With other modifiers, such as Shift+Return, the key is not the palette's and goes
    // on to the field.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

// Without a store this does nothing, yet the callers still consume the key, so a detached palette
// does not leak it to the content behind.
void CommandPaletteView::handleKey(const QKeyEvent* event)
{
    if (!m_store) {
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        m_store->moveSelection(-1);
        break;
    case Qt::Key_Down:
        m_store->moveSelection(1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_store->activateSelected();
        break;
    case Qt::Key_Escape:
        m_store->dismiss();
        break;
    default:
        break;
    }
}

// Takes the palette's keys that arrive at the view itself, such as those passed up by a child the
// event filter does not watch.
void CommandPaletteView::keyPressEvent(QKeyEvent* event)
{
    if (isPaletteKey(event)) {
        handleKey(event);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CommandPaletteView::mousePressEvent(QMouseEvent* event)
{
    // Clicks on the panel's empty parts do nothing, and never reach what lies behind the panel.
    event->accept();
}

bool CommandPaletteView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field || watched == m_list) {
        if (event->type() == QEvent::ShortcutOverride && isPaletteKey(static_cast<QKeyEvent*>(event))) {
            // The palette's keys are never taken by a window shortcut while the palette has the focus.
            event->accept();
            // An accepted override makes Qt deliver the same key as an ordinary press, which the
            // next branch handles.
            return true;
        }
        if (event->type() == QEvent::KeyPress && isPaletteKey(static_cast<QKeyEvent*>(event))) {
            handleKey(static_cast<QKeyEvent*>(event));
            // Stopping the event here keeps the key from the line edit and the list, which would
            // otherwise act on it too.
            return true;
        }
        // Tab would carry the focus out of the palette to the content behind the backdrop.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Modifiers are not looked at, so Ctrl+Tab is swallowed as well.
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPaletteView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The focus is taken on the first show only; when the view is hidden and shown again, the
    // focus stays where it was.
    if (!m_hasFocusedQuery && m_store) {
        m_hasFocusedQuery = true;
        m_field->setFocus(Qt::OtherFocusReason);
    }
}

void CommandPaletteView::paintEvent(QPaintEvent*)
{
    const QPixmap& picture = background();
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture);
}

// Returns the cached picture, painting it again only when something it depends on has changed.
// Whatever `paintBackground` comes to depend on must also be part of the look compared here, or
// the old picture stays on screen.
const QPixmap& CommandPaletteView::background()
{
    const BackgroundLook look{size(),
                              devicePixelRatioF(),
                              ShellEnvironment::colorScheme(this),
                              ShellEnvironment::appearance(this),
                              QGuiApplication::palette().color(QPalette::Highlight).rgba(),
                              CommandPalettePaint::stroke(this).rgba(),
                              m_footer->geometry()};
    if (m_backgroundLook != look) {
        // The pixmap is sized in device pixels: a panel of 600 by 400 at ratio 2 takes 1200 by
        // 800. It starts out transparent so that the area outside the rounded corners stays clear.
        m_background = QPixmap(size() * look.ratio);
        m_background.setDevicePixelRatio(look.ratio);
        m_background.fill(Qt::transparent);
        QPainter picture(&m_background);
        paintBackground(picture);
        m_backgroundLook = look;
        // The remembered opacity was read from the old picture's pixels, so it goes with them.
        m_opaqueArea.reset();
    }
    return m_background;
}

// Paints the part of the panel's picture that lies under `child`, with the child's own top left as
// origin, and returns whether all of it is opaque. A child at (42, 10) of size 300 by 24 at ratio
// 2 reads the pixels from (84, 20), 600 by 48.
bool CommandPaletteView::paintPanelUnder(QPainter& painter, const QWidget* child)
{
    const QPixmap& picture = background();
    const QRect area(child->mapTo(this, QPoint(0, 0)), child->size());
    const qreal ratio = picture.devicePixelRatio();
    const QRect source((QPointF(area.topLeft()) * ratio).toPoint(), (QSizeF(area.size()) * ratio).toSize());
    painter.drawPixmap(QRectF(QPointF(0, 0), QSizeF(area.size())), picture, QRectF(source));
    // Reading the pixels back is slow, so the answer is kept until the area moves or the picture
    // is painted anew.
    if (!m_opaqueArea || m_opaqueArea->first != area) {
        const QImage pixels = picture.copy(source).toImage().convertToFormat(QImage::Format_ARGB32);
        // An area reaching outside the panel has no picture under it there and counts as
        // see-through, as does an empty one. The scan stops at the first pixel that is not fully
        // opaque.
        bool opaque = rect().contains(area) && !pixels.isNull();
        for (int y = 0; opaque && y < pixels.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            for (int x = 0; opaque && x < pixels.width(); ++x) {
                opaque = qAlpha(row[x]) == 255;
            }
        }
        m_opaqueArea = std::pair(area, opaque);
    }
    return m_opaqueArea->second;
}

// Paints in order the surface, the footer's shade and the border, so the border stays on top of
// the shade.
void CommandPaletteView::paintBackground(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    CommandPalettePaint::paintPanelSurface(painter, area, cornerRadius, this);
    // The footer's strip follows the panel's rounded corners.
    QPainterPath shape;
    shape.addRoundedRect(area, cornerRadius, cornerRadius);
    painter.setClipPath(shape);
    painter.fillRect(QRectF(m_footer->geometry()), QColor::fromRgbF(0, 0, 0, 0.08f));
    // The clip is lifted before the border is drawn, since it was meant for the footer's strip
    // alone.
    painter.setClipping(false);
    painter.setPen(QPen(CommandPalettePaint::stroke(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
}

} // namespace kestrova
