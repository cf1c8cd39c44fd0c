#include "Shell/ShellWindowRoot.h"

#include "Shell/ShellBandedPaint.h"
#include "Shell/ShellColorScheme.h"

#include <QPainter>
#include <QResizeEvent>

namespace kestrova {

namespace {

// A click-through layer over the content that draws the window's one-pixel edge.
class WindowOutline : public QWidget {
public:
    explicit WindowOutline(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("_kestrova_windowOutline"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // Masked to the edge: a repaint inside the window (a keystroke's line, a frame of a fade) does
    // not repaint the outline, nor need it painted over what changed.
    void resizeEvent(QResizeEvent*) override { setMask(QRegion(rect()) - QRegion(rect().adjusted(1, 1, -1, -1))); }

    void paintEvent(QPaintEvent*) override
    {
        const QWidget* top = window();
        if (top == nullptr || top->isMaximized() || top->isFullScreen()) {
            return;
        }
        QPainter painter(this);
        const bool dark = ShellEnvironment::colorScheme(this) == ShellColorScheme::dark;
        // Light on dark, dark on light: the edge shows against whatever lies behind the window.
        const QColor edge = dark ? QColor(255, 255, 255, 56) : QColor(0, 0, 0, 64);
        // Four fills, each pixel once: the sides in bands (see bandedpaint).
        const QRect all = rect();
        painter.fillRect(QRect(all.left(), all.top(), all.width(), 1), edge);
        painter.fillRect(QRect(all.left(), all.bottom(), all.width(), 1), edge);
        bandedpaint::fillRect(painter, QRect(all.left(), all.top() + 1, 1, all.height() - 2), edge);
        bandedpaint::fillRect(painter, QRect(all.right(), all.top() + 1, 1, all.height() - 2), edge);
    }
};

} // namespace

ShellWindowRoot::ShellWindowRoot(QSize minSize, QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content), m_configurator(new ShellWindowConfigurator(minSize, this))
{
    if (m_content != nullptr) {
        m_content->setParent(this);
        m_content->setGeometry(rect());
        m_content->lower();
    }
    m_outline = new WindowOutline(this);
    m_outline->setGeometry(rect());
    m_outline->raise();
    if (parent != nullptr) {
        m_configurator->configureWindow();
    }
}

void ShellWindowRoot::setMinSize(QSize minSize)
{
    m_configurator->setMinSize(minSize);
}

void ShellWindowRoot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_content != nullptr) {
        m_content->setGeometry(rect());
    }
    m_outline->setGeometry(rect());
    m_outline->raise();
}

bool ShellWindowRoot::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        // Placed in a window: set it up now, before the window is shown.
        m_configurator->configureWindow();
        break;
    case QEvent::ChildAdded:
        // The outline stays above content added later.
        if (m_outline != nullptr) {
            m_outline->raise();
        }
        break;
    default:
        break;
    }
    return result;
}

} // namespace kestrova
