#include "Kestrova/KestrovaEditorSurfacePlaceholder.h"

#include "Shell/ShellGlassSurface.h"
#include "Shell/ShellTheme.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// A line of text in a theme colour that lets clicks through to the panel.
class ThemedLabel : public QLabel {
public:
    ThemedLabel(const QString& text, int pixelSize, bool semibold, ShellThemeColor color, QWidget* parent)
        : QLabel(text, parent), m_color(std::move(color))
    {
        QFont font;
        font.setPixelSize(pixelSize);
        font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
        setFont(font);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setWordWrap(true);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, m_color.resolve(this));
        setPalette(palette);
        QLabel::paintEvent(event);
    }

private:
    ShellThemeColor m_color;
};

} // namespace

KestrovaEditorSurfacePlaceholder::KestrovaEditorSurfacePlaceholder(bool isVisible, bool isFocused,
                                                                   std::function<void()> onFocus, QWidget* parent)
    : QWidget(parent), m_isVisible(isVisible), m_isFocused(isFocused), m_onFocus(std::move(onFocus))
{
    setObjectName(QStringLiteral("editorSurface"));
    m_background = new ShellGlassSurface(ShellGlassSurface::Tone::panel, this);
    m_content = new QWidget(this);
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(10);
    m_title = new ThemedLabel(QStringLiteral("File / Editor"), 12, true, ShellTheme::primaryText(), m_content);
    m_note = new ThemedLabel(QStringLiteral("Hidden until a file/editor command opens this area."), 11, false,
                             ShellTheme::secondaryText(), m_content);
    // Wrapped labels take the column's full width: an alignment flag would size them to their
    // one-line hint and cut off the wrapped second line.
    column->addWidget(m_title);
    column->addWidget(m_note);
    column->addStretch(1);
    setEditorVisible(isVisible);
}

void KestrovaEditorSurfacePlaceholder::setEditorVisible(bool visible)
{
    m_isVisible = visible;
    // Fully opaque needs no effect (and its off-screen pass); hidden is drawn at opacity 0.
    if (visible) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0.0);
    setGraphicsEffect(effect);
}

void KestrovaEditorSurfacePlaceholder::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_onFocus) {
        m_onFocus();
    }
    event->accept();
}

void KestrovaEditorSurfacePlaceholder::resizeEvent(QResizeEvent* event)
{
    m_background->setGeometry(rect());
    m_content->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace kestrova
