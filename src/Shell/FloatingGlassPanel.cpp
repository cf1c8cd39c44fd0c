#include "Shell/FloatingGlassPanel.h"

#include "Shell/ShellWindowChrome.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace kestrova {

FloatingGlassPanel::FloatingGlassPanel(const QRect& contentRect)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
{
    // Tool windows are not the main window and do not keep the application running.
    setAttribute(Qt::WA_QuitOnClose, false);
    if (ShellWindowChrome::isCompositingAvailable()) {
        setAttribute(Qt::WA_TranslucentBackground, true);
    }
    setGeometry(contentRect);
}

FloatingGlassPanelController::FloatingGlassPanelController(QSize size, const std::function<QWidget*()>& content)
    : m_window(std::make_unique<FloatingGlassPanel>(QRect(QPoint(0, 0), size)))
{
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget* view = content ? content() : nullptr;
    if (view == nullptr) {
        view = new QWidget;
    }
    m_hostingView = view;
    // The layout gives the view the panel's whole area and resizes it with the panel.
    layout->addWidget(view);
}

FloatingGlassPanelController::~FloatingGlassPanelController() = default;

void FloatingGlassPanelController::show()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Keyboard input goes to the first widget of the content that takes focus.
    if (m_hostingView != nullptr && m_window->focusWidget() == nullptr) {
        QWidget* candidate = m_hostingView;
        do {
            if ((candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled() &&
                candidate->isVisibleTo(m_window.get())) {
                candidate->setFocus(Qt::ActiveWindowFocusReason);
                break;
            }
            candidate = candidate->nextInFocusChain();
        } while (candidate != m_hostingView && m_hostingView->isAncestorOf(candidate));
    }
}

void FloatingGlassPanelController::hide()
{
    m_window->hide();
}

void FloatingGlassPanelController::toggle()
{
    if (m_window->isVisible()) {
        hide();
    } else {
        show();
    }
}

} // namespace kestrova
