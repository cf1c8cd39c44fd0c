#include "CommandPalette/CommandPaletteOverlay.h"

#include "CommandPalette/CommandPalettePaint.h"
#include "CommandPalette/CommandPaletteView.h"
#include "Shell/ShellBandedPaint.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <vector>

namespace kestrova {

namespace {

constexpr int kShadowBlur = 28;
constexpr int kShadowOffset = 18;
constexpr double kShadowOpacity = 0.36;

// Fades the panel and scales it about the middle of its top edge. A panel that is leaving no longer
// changes: it is drawn off screen once, and each frame of its fade reuses that picture (the
// toolkit's effect source keeps no picture for a widget, so every frame would draw the whole
// panel again while the window opens what was chosen).
class PanelTransitionEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setAppearance(double opacity, double scale)
    {
        if (opacity != m_opacity || scale != m_scale) {
            m_opacity = opacity;
            m_scale = scale;
            update();
        }
    }

    // From now on the panel's picture is taken once and kept (until its geometry changes).
    void keepPicture() { m_keepsPicture = true; }

    // How many times the panel was drawn off screen for this effect.
    int picturesTaken() const { return m_picturesTaken; }

protected:
    void sourceChanged(ChangeFlags flags) override
    {
        m_picture = QPixmap();
        QGraphicsEffect::sourceChanged(flags);
    }

    void draw(QPainter* painter) override
    {
        QPoint offset = m_pictureOffset;
        QPixmap pixmap = m_picture;
        if (pixmap.isNull()) {
            pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
            ++m_picturesTaken;
            if (m_keepsPicture) {
                m_picture = pixmap;
                m_pictureOffset = offset;
            }
        }
        const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
        painter->save();
        painter->setOpacity(painter->opacity() * m_opacity);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(bounds.center().x(), bounds.top());
        painter->scale(m_scale, m_scale);
        painter->translate(-bounds.center().x(), -bounds.top());
        // A translucent picture as tall as the panel is a blend the raster engine would split
        // over its thread pool: drawn in bands on this thread.
        const QRect area(offset, pixmap.deviceIndependentSize().toSize());
        bandedpaint::inBands(*painter, area, bandedpaint::kFillRows, [&] { painter->drawPixmap(offset, pixmap); });
        painter->restore();
    }

private:
    double m_opacity = 1;
    double m_scale = 1;
    bool m_keepsPicture = false;
    QPixmap m_picture;
    QPoint m_pictureOffset;
    int m_picturesTaken = 0;
};

// One pass of a box blur of the alpha channel along rows (or, transposed, columns).
void boxBlurAlpha(std::vector<float>& alpha, int width, int height, int radius, bool alongRows)
{
    const int lines = alongRows ? height : width;
    const int length = alongRows ? width : height;
    std::vector<float> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> float& {
            const size_t x = size_t(alongRows ? i : l);
            const size_t y = size_t(alongRows ? l : i);
            return alpha[y * size_t(width) + x];
        };
        for (int i = 0; i < length; ++i) {
            line[size_t(i)] = at(i);
        }
        float sum = 0;
        for (int i = -radius; i <= radius; ++i) {
            sum += (i >= 0 && i < length) ? line[size_t(i)] : 0.0f;
        }
        const float scale = 1.0f / float(2 * radius + 1);
        for (int i = 0; i < length; ++i) {
            at(i) = sum * scale;
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            sum -= (leaving >= 0) ? line[size_t(leaving)] : 0.0f;
            sum += (entering < length) ? line[size_t(entering)] : 0.0f;
        }
    }
}

// The panel's soft shadow: its rounded shape in black, blurred, with a margin of the blur all round.
QImage shadowImage(QSize panelSize)
{
    static QSize cachedSize;
    static QImage cached;
    if (cachedSize == panelSize) {
        return cached;
    }
    const int margin = kShadowBlur;
    const int width = panelSize.width() + 2 * margin;
    const int height = panelSize.height() + 2 * margin;
    QImage shape(width, height, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(margin, margin, panelSize.width(), panelSize.height()),
                                CommandPaletteView::cornerRadius, CommandPaletteView::cornerRadius);
    }
    std::vector<float> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            alpha[size_t(y) * size_t(width) + size_t(x)] = float(qAlpha(row[x]));
        }
    }
    // Three box passes each way come close to a Gaussian of about a third of the blur radius.
    const int radius = kShadowBlur / 3;
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurAlpha(alpha, width, height, radius, true);
        boxBlurAlpha(alpha, width, height, radius, false);
    }
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int a = std::clamp(int(alpha[size_t(y) * size_t(width) + size_t(x)] + 0.5f), 0, 255);
            row[x] = qRgba(0, 0, 0, a);
        }
    }
    cachedSize = panelSize;
    cached = result;
    return result;
}

} // namespace

CommandPaletteBackdrop::CommandPaletteBackdrop(CommandPaletteStore* store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
}

void CommandPaletteBackdrop::setOpacity(double opacity)
{
    if (opacity != m_opacity) {
        m_opacity = opacity;
        update();
    }
}

void CommandPaletteBackdrop::setPanelRect(const QRect& rect)
{
    if (rect != m_panelRect) {
        m_panelRect = rect;
        update();
    }
}

void CommandPaletteBackdrop::paintEvent(QPaintEvent*)
{
    if (m_opacity <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    bandedpaint::fillRect(painter, rect(), CommandPalettePaint::backdrop());
    if (!m_panelRect.isEmpty()) {
        painter.setOpacity(m_opacity * kShadowOpacity);
        // The shadow is taller than a blend the raster engine keeps on this thread: drawn in bands,
        // as the fill above, every frame of a fade.
        const QImage shadow = shadowImage(m_panelRect.size());
        const QPoint origin = m_panelRect.topLeft() + QPoint(-kShadowBlur, -kShadowBlur + kShadowOffset);
        bandedpaint::inBands(painter, QRect(origin, shadow.size()), bandedpaint::kFillRows,
                             [&] { painter.drawImage(origin, shadow); });
    }
}

void CommandPaletteBackdrop::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (m_store && m_store->state().isPresented) {
        m_store->dismiss();
    }
}

CommandPaletteOverlay::CommandPaletteOverlay(CommandPaletteStore* store, const std::function<QWidget*()>& makeContent,
                                             QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_content(makeContent ? makeContent() : nullptr)
    , m_backdrop(new CommandPaletteBackdrop(store, this))
    , m_transition(new QVariantAnimation(this))
{
    if (m_content == nullptr) {
        m_content = new QWidget;
    }
    m_content->setParent(this);
    m_content->show();
    m_backdrop->hide();
    m_backdrop->raise();

    m_transition->setDuration(transitionMilliseconds);
    m_transition->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_transition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyProgress(value.toDouble()); });
    connect(m_transition, &QVariantAnimation::finished, this, &CommandPaletteOverlay::finishTransition);

    if (m_store) {
        connect(m_store, &CommandPaletteStore::changed, this, &CommandPaletteOverlay::render);
    }
    // The palette never stays on screen without the keys: when the content behind it takes them (a
    // window key made a new pane, a program's pane asked for them), it goes.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (m_panel && now && (now == m_content || m_content->isAncestorOf(now)) && m_store &&
            m_store->state().isPresented) {
            m_store->dismiss();
        }
    });
    render();
}

CommandPaletteOverlay::~CommandPaletteOverlay()
{
    m_transition->stop();
}

void CommandPaletteOverlay::render()
{
    const bool isPresented = m_store && m_store->state().isPresented;
    if (isPresented && !m_panel) {
        present();
    } else if (!isPresented && m_panel) {
        remove();
    }
}

void CommandPaletteOverlay::present()
{
    if (m_leavingPanel) {
        delete m_leavingPanel.data();
    }
    QWidget* focused = QApplication::focusWidget();
    m_focusBeforePresenting = focused && isAncestorOf(focused) ? focused : nullptr;

    m_panel = new CommandPaletteView(m_store, this);
    m_panel->setGraphicsEffect(new PanelTransitionEffect(m_panel));
    m_isInserting = true;
    m_backdrop->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_backdrop->show();
    m_backdrop->raise();
    m_panel->raise();
    place();
    applyProgress(m_backdrop->opacity());
    m_panel->show();

    m_transition->stop();
    m_transition->setStartValue(m_backdrop->opacity());
    m_transition->setEndValue(1.0);
    m_transition->start();
}

void CommandPaletteOverlay::remove()
{
    m_leavingPanel = m_panel;
    m_panel = nullptr;
    m_isInserting = false;
    m_leavingPanel->detachFromStore();
    // The content answers the mouse again at once, while the palette fades.
    m_backdrop->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Back to where the keys were, unless what the palette ran has put them somewhere else.
    QWidget* focused = QApplication::focusWidget();
    const bool focusStayedInPalette = !focused || focused == m_leavingPanel || m_leavingPanel->isAncestorOf(focused);
    if (m_focusBeforePresenting && m_focusBeforePresenting->isVisible() && focusStayedInPalette) {
        m_focusBeforePresenting->setFocus(Qt::OtherFocusReason);
    }
    m_focusBeforePresenting = nullptr;
    if (!m_leavingPanel->graphicsEffect()) {
        m_leavingPanel->setGraphicsEffect(new PanelTransitionEffect(m_leavingPanel));
    }
    static_cast<PanelTransitionEffect*>(m_leavingPanel->graphicsEffect())->keepPicture();

    m_transition->stop();
    m_transition->setStartValue(m_backdrop->opacity());
    m_transition->setEndValue(0.0);
    m_transition->start();
}

void CommandPaletteOverlay::applyProgress(double progress)
{
    m_backdrop->setOpacity(progress);
    if (m_panel) {
        if (auto* effect = static_cast<PanelTransitionEffect*>(m_panel->graphicsEffect())) {
            effect->setAppearance(progress, insertionScale + (1 - insertionScale) * progress);
        }
    }
    if (m_leavingPanel) {
        if (auto* effect = static_cast<PanelTransitionEffect*>(m_leavingPanel->graphicsEffect())) {
            effect->setAppearance(progress, 1);
        }
    }
}

void CommandPaletteOverlay::finishTransition()
{
    if (m_panel) {
        // Fully in: drawn directly again, without the effect's off-screen pass.
        m_panel->setGraphicsEffect(nullptr);
        return;
    }
    if (m_leavingPanel) {
        m_leavingPanel->hide();
        m_leavingPanel->deleteLater();
        m_leavingPanel = nullptr;
    }
    m_backdrop->hide();
    m_backdrop->setPanelRect(QRect());
}

void CommandPaletteOverlay::place()
{
    m_content->setGeometry(rect());
    m_backdrop->setGeometry(rect());
    QRect panelRect;
    for (CommandPaletteView* panel : {m_panel.data(), m_leavingPanel.data()}) {
        if (panel) {
            const QSize size = panel->size();
            panelRect = QRect(QPoint((width() - size.width()) / 2, panelTopPadding), size);
            panel->setGeometry(panelRect);
        }
    }
    m_backdrop->setPanelRect(panelRect);
}

void CommandPaletteOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

} // namespace kestrova
