#include "Kestrova/KestrovaEditorSurfacePlaceholder.h"

#include "EditorUI/EditorCoordinator.h"
#include "Shell/ShellGlassSurface.h"
#include "Shell/ShellTheme.h"

#include <QApplication>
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
    : KestrovaEditorSurfacePlaceholder(nullptr, isVisible, isFocused, std::move(onFocus), parent)
{
}

KestrovaEditorSurfacePlaceholder::KestrovaEditorSurfacePlaceholder(EditorWorkbenchStore* editorStore, bool isVisible,
                                                                   bool isFocused, std::function<void()> onFocus,
                                                                   QWidget* parent)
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
    setEditorStore(editorStore);
    // Typing into an editor (after a click or a tab key) makes the editor panel the focused surface.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!m_isFocused && m_onFocus && now && isAncestorOf(now)) {
            m_onFocus();
        }
    });
}

KestrovaEditorSurfacePlaceholder::~KestrovaEditorSurfacePlaceholder()
{
    // A child holding the keyboard gives it up while the base class deletes the children, when this
    // object is no longer one: the focus watch must be gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void KestrovaEditorSurfacePlaceholder::setEditorStore(EditorWorkbenchStore* editorStore)
{
    if (editorStore == m_editorStore && (editorStore != nullptr) == (m_workbenchView != nullptr)) {
        return;
    }
    m_editorStore = editorStore;
    delete m_workbenchView;
    if (editorStore) {
        // The editors made now for another area's workbench open where that area left them.
        editorStore->requestShownViewStates();
        m_workbenchView = new EditorWorkbenchView(editorStore, this);
        m_workbenchView->setGeometry(rect());
        m_workbenchView->show();
    }
    m_content->setVisible(!editorStore);
}

void KestrovaEditorSurfacePlaceholder::focusActiveEditor()
{
    // The request waits in the coordinator until its text view is on screen (it may be built on a
    // later turn, after the document it shows was just opened).
    if (!m_editorStore) {
        return;
    }
    if (const std::optional<EditorTab> tab = m_editorStore->activeTab()) {
        if (EditorCoordinator* coordinator = m_editorStore->coordinator(*tab)) {
            coordinator->focusEditor(FocusReason::userInteraction());
        }
    }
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
    if (m_workbenchView) {
        m_workbenchView->setGeometry(rect());
    }
    QWidget::resizeEvent(event);
}

} // namespace kestrova
