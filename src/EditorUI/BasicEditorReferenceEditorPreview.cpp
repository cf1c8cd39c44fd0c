/*
 * Holds one embedded editor surface and decides on each render whether it shows the owning
 * document, the state's external coordinator, or nothing, in which case a placeholder is painted.
 * New values, the show event and a finished file read all take the same path: prepareSelection may
 * build or reuse a coordinator and choose a range, then renderContent hands both to the surface.
 * That order matters, because renderContent only looks up the coordinator that prepareSelection
 * left behind.
 */
#include "EditorUI/BasicEditorReferenceEditorPreview.h"

#include "EditorUI/BasicEditorEmbeddedCodeSurface.h"
#include "EditorUI/EditorChromeSymbols.h"
#include "EditorUI/EditorCoordinator.h"

#include <QFontDatabase>
#include <QPainter>

namespace kestrova {

namespace {

// Scales the colour's own alpha rather than replacing it: an alpha of 0.5 scaled by 0.42 gives
// 0.21.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

} // namespace

BasicEditorReferenceEditorPreview::BasicEditorReferenceEditorPreview(QWidget* parent)
    : QWidget(parent)
{
    m_surface = new BasicEditorEmbeddedCodeSurface(this);
    m_surface->hide();
    // The other document's file arrived in place of the excerpt: its range is chosen again there.
    m_state.fileTextShown = [this] {
        prepareSelection();
        renderContent();
    };
}

BasicEditorReferenceEditorPreview::~BasicEditorReferenceEditorPreview()
{
    // The surface may show the external coordinator the state owns: take it down first.
    delete m_surface;
    m_surface = nullptr;
}

void BasicEditorReferenceEditorPreview::setValues(EditorCoordinator* owning,
                                                  std::optional<EditorReferenceLocation> location,
                                                  std::optional<EditorReferencePreview> preview,
                                                  const EditorThemePalette& theme)
{
    const std::optional<QString> previousID = m_location ? std::optional<QString>(m_location->id()) : std::nullopt;
    m_owning = owning;
    m_location = std::move(location);
    m_preview = std::move(preview);
    m_theme = theme;
    const std::optional<QString> newID = m_location ? std::optional<QString>(m_location->id()) : std::nullopt;
    // While the preview is hidden nothing is prepared here, so a change of reference builds no
    // coordinator and starts no file read; showEvent catches up. The same id again keeps the range
    // requested before.
    if (newID != previousID && isVisible()) {
        prepareSelection();
    }
    renderContent();
}

EditorCoordinator* BasicEditorReferenceEditorPreview::shownCoordinator() const
{
    if (!m_owning) {
        return nullptr;
    }
    return m_state.shownCoordinator(*m_owning, m_location);
}

bool BasicEditorReferenceEditorPreview::showsPlaceholder() const
{
    return shownCoordinator() == nullptr;
}

void BasicEditorReferenceEditorPreview::prepareSelection()
{
    if (m_owning) {
        m_state.prepareSelection(*m_owning, m_location, m_preview);
    }
}

// Safe to repeat: it chooses no range itself, only passes on the one the state holds at that
// moment.
void BasicEditorReferenceEditorPreview::renderContent()
{
    EditorCoordinator* shown = shownCoordinator();
    if (shown == nullptr) {
        m_surface->hide();
        m_surface->setValues(nullptr, m_theme, std::nullopt, nullptr);
        update();
        return;
    }
    // The surface keeps the callback, so it holds a guarded pointer: a call after the preview is
    // gone does nothing.
    const QPointer<BasicEditorReferenceEditorPreview> self(this);
    m_surface->setGeometry(rect());
    m_surface->setValues(shown, m_theme, m_state.requestedSelection(), [self] {
        if (self) {
            self->m_state.selectionApplied();
        }
    });
    m_surface->show();
    update();
}

void BasicEditorReferenceEditorPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(m_theme.editorBackground, 0.42));
    if (!showsPlaceholder()) {
        return;
    }
    // The placeholder: a symbol over one line of text, centred.
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    const QString text = BasicEditorReferenceEditorPreviewState::placeholderText();
    const double symbolSide = 18;
    const double spacing = 6;
    // Symbol, gap and text line are centred as one block: in a height of 200 with a text height of
    // 14 the block is 38 high, so the symbol starts at 81 and the text at 105.
    const double blockHeight = symbolSide + spacing + metrics.height();
    const double top = (height() - blockHeight) / 2.0;
    if (const std::optional<ShellTemplateImage> image = editorSymbolImage(QStringLiteral("doc.text.magnifyingglass"))) {
        image->paint(painter, QRectF((width() - symbolSide) / 2.0, top, symbolSide, symbolSide), m_theme.lineNumberColor);
    }
    painter.setFont(font);
    painter.setPen(m_theme.lineNumberColor);
    painter.drawText(QRectF(0, top + symbolSide + spacing, width(), metrics.height()), Qt::AlignCenter, text);
}

void BasicEditorReferenceEditorPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_surface->setGeometry(rect());
}

void BasicEditorReferenceEditorPreview::showEvent(QShowEvent* event)
{
    // The visibility check in setValues skipped any reference chosen while hidden, so its range is
    // prepared now, before the render that needs it.
    QWidget::showEvent(event);
    prepareSelection();
    renderContent();
}

} // namespace kestrova
