#include "Kestrova/KestrovaTerminalPaneView.h"

#include "Shell/ShellColorScheme.h"
#include "Shell/ShellGlassSurface.h"

#include <QChildEvent>
#include <QMouseEvent>

namespace kestrova {

KestrovaTerminalPaneView::KestrovaTerminalPaneView(
    TerminalPane pane, bool isFocused, KestrovaFocusCoordinator* focusCoordinator, std::function<void()> onFocus,
    std::function<void(const TerminalPaneID&, const QUrl&)> onWorkingDirectoryChange,
    KestrovaTerminalPaneHosting hosting, QWidget* parent)
    : QWidget(parent)
    , m_pane(std::move(pane))
    , m_isFocused(isFocused)
    , m_focusCoordinator(focusCoordinator)
    , m_onFocus(std::move(onFocus))
    , m_onWorkingDirectoryChange(std::move(onWorkingDirectoryChange))
    , m_hosting(std::move(hosting))
{
    setObjectName(QStringLiteral("terminalPane:") + m_pane.id.rawValue);
    m_background = new ShellGlassSurface(ShellGlassSurface::Tone::terminal, this);
    if (m_focusCoordinator) {
        // Only changes count: the request standing when the view appears is not acted on.
        connect(m_focusCoordinator, &KestrovaFocusCoordinator::requestedTargetChanged, this,
                &KestrovaTerminalPaneView::requestedTargetChanged);
    }
    buildContent();
}

void KestrovaTerminalPaneView::setPane(const TerminalPane& pane, bool isFocused)
{
    m_pane = pane;
    if (isFocused != m_isFocused && m_content && m_hosting.setContentFocused) {
        m_hosting.setContentFocused(m_content, isFocused);
    }
    m_isFocused = isFocused;
}

void KestrovaTerminalPaneView::buildContent()
{
    if (m_content) {
        m_content->removeEventFilter(this);
        m_content->hide();
        m_content->deleteLater();
    }
    m_builtScheme = ShellEnvironment::colorScheme(this);
    if (!m_hosting.makeContent) {
        return;
    }
    QPointer<KestrovaTerminalPaneView> self(this);
    m_content = m_hosting.makeContent(m_pane, m_isFocused, m_builtScheme, [self](const QUrl& url) {
        if (self && self->m_onWorkingDirectoryChange) {
            self->m_onWorkingDirectoryChange(self->m_pane.id, url);
        }
    });
    if (m_content) {
        m_content->setParent(this);
        m_content->installEventFilter(this);
        for (QWidget* child : m_content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            child->installEventFilter(this);
        }
        m_content->show();
        resizeEvent(nullptr);
    }
}

void KestrovaTerminalPaneView::requestedTargetChanged()
{
    const std::optional<KestrovaFocusTarget>& requested = m_focusCoordinator->requestedTarget();
    if (!requested) {
        return;
    }
    if (!(*requested == KestrovaFocusTarget::terminalPane(m_pane.id))) {
        if (m_hosting.cancelFocusSession) {
            m_hosting.cancelFocusSession(m_pane.id);
        }
        return;
    }
    if (m_hosting.focusSession) {
        m_hosting.focusSession(m_pane.id);
    } else if (m_content) {
        m_content->setFocus(Qt::OtherFocusReason);
    }
}

void KestrovaTerminalPaneView::mousePressEvent(QMouseEvent* event)
{
    if (m_onFocus) {
        m_onFocus();
    }
    event->accept();
}

bool KestrovaTerminalPaneView::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the terminal itself (the content or the terminal view it hosts) also reports
    // focus, and still reaches the terminal.
    const bool inContent = m_content && (watched == m_content || watched->parent() == m_content);
    if (inContent && event->type() == QEvent::MouseButtonPress && m_onFocus) {
        m_onFocus();
    }
    if (watched == m_content && event->type() == QEvent::ChildAdded) {
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType()) {
            child->installEventFilter(this);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KestrovaTerminalPaneView::resizeEvent(QResizeEvent* event)
{
    m_background->setGeometry(rect());
    if (m_content) {
        m_content->setGeometry(rect().adjusted(leadingInset, verticalInset, 0, -verticalInset));
    }
    if (event) {
        QWidget::resizeEvent(event);
    }
}

bool KestrovaTerminalPaneView::event(QEvent* event)
{
    // A switch between light and dark builds the terminal view again with the other colours: at once
    // while on screen, else when shown (a pane made for a new split learns the window's scheme only
    // once it is placed, and a pane passing through a detached parent must not be built twice).
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || (type == ShellEnvironment::changeEventType() && isVisible()))
        && ShellEnvironment::colorScheme(this) != m_builtScheme) {
        buildContent();
    }
    return QWidget::event(event);
}

} // namespace kestrova
