/*
 * Turns a description of a pane's terminal into a widget and keeps that widget in line with later
 * descriptions. Both make and update resolve the session first, let attachTerminalView move the
 * session's terminal view into the host, and pass on the colour profile, the focus and the start
 * request. The terminal view is moved between hosts rather than rebuilt, which is why attaching
 * and detaching are kept apart from deleting.
 */
#include "Terminal/TerminalPTYView.h"

#include "Terminal/TavikPaneTerminalView.h"
#include "Terminal/TerminalContainerView.h"
#include "Terminal/TerminalPTYRegistry.h"

#include <QVBoxLayout>

namespace kestrova {

TerminalPTYView TerminalPTYView::forSession(std::shared_ptr<TerminalPTYSession> session, bool isFocused,
                                            const TerminalColorProfile& colorProfile)
{
    TerminalPTYView view;
    // The title and directory are copied before the move below, which leaves session empty. A null
    // session keeps both fields at their defaults.
    if (session) {
        view.title = session->title();
        view.cwdURL = session->cwdURL();
    }
    view.providedSession = std::move(session);
    view.isFocused = isFocused;
    view.colorProfile = colorProfile;
    return view;
}

TerminalPTYView TerminalPTYView::forPane(const QString& id, const QString& title, const QUrl& cwdURL,
                                         const QMap<QString, QString>& environment,
                                         TerminalPTYSession::WorkingDirectoryCallback onWorkingDirectoryChange,
                                         bool isFocused, const TerminalColorProfile& colorProfile)
{
    TerminalPTYView view;
    view.id = id;
    view.title = title;
    view.cwdURL = cwdURL;
    view.environment = environment;
    view.onWorkingDirectoryChange = std::move(onWorkingDirectoryChange);
    view.isFocused = isFocused;
    view.colorProfile = colorProfile;
    return view;
}

std::shared_ptr<TerminalPTYSession> TerminalPTYView::resolveSession() const
{
    if (providedSession) {
        return providedSession;
    }
    if (!id) {
        return nullptr;
    }
    return TerminalPTYRegistry::shared().ensureSession(*id, title, cwdURL, environment, colorProfile,
                                                       onWorkingDirectoryChange);
}

TerminalContainerView* TerminalPTYView::make(QWidget* parent) const
{
    const std::shared_ptr<TerminalPTYSession> session = resolveSession();
    auto* container = new TerminalContainerView(session, parent);
    if (session) {
        attachTerminalView(container, *session);
        session->applyColorProfile(colorProfile);
    }
    container->setWantsFocus(isFocused);
    // There is no earlier update to compare with, so the focus itself goes where update passes a
    // rising edge.
    container->requestStartIfNeeded(isFocused);
    return container;
}

void TerminalPTYView::update(QWidget* view) const
{
    if (view == nullptr) {
        return;
    }
    const std::shared_ptr<TerminalPTYSession> session = resolveSession();
    auto* container = qobject_cast<TerminalContainerView*>(view);
    // A host of another type has no coordinator, so the focus and start steps are skipped for it;
    // without a session it is left as it was.
    if (container == nullptr) {
        if (session) {
            attachTerminalView(view, *session);
            session->applyColorProfile(colorProfile);
        }
        return;
    }
    container->setSession(session);
    if (session) {
        attachTerminalView(container, *session);
    } else {
        const QList<TavikPaneTerminalView*> views =
            container->findChildren<TavikPaneTerminalView*>(Qt::FindDirectChildrenOnly);
        // Qt deletes a widget's remaining children along with it, so unparenting keeps these views
        // from going down with the container.
        for (TavikPaneTerminalView* terminalView : views) {
            terminalView->setParent(nullptr);
        }
    }
    container->setWantsFocus(isFocused);
    if (session) {
        session->applyColorProfile(colorProfile);
    }
    TerminalPTYView::Coordinator& coordinator = container->coordinator();
    // The old value must be read before it is overwritten. Updates with isFocused false, true,
    // true give false, true, false here, so a pane that stays focused does not count as newly
    // focused.
    const bool risingEdge = isFocused && !coordinator.previousFocus;
    coordinator.previousFocus = isFocused;
    container->requestStartIfNeeded(risingEdge);
}

void TerminalPTYView::attachTerminalView(QWidget* host, TerminalPTYSession& session)
{
    TavikPaneTerminalView* terminalView = session.terminalView();
    if (host == nullptr || terminalView == nullptr) {
        return;
    }
    // The returned list is separate from the host's own child list, so detaching children inside
    // the loop does not upset the iteration.
    const QList<QWidget*> children = host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child == terminalView) {
            continue;
        }
        child->setParent(nullptr);
        // Terminal views belong to their sessions; anything else was the host's alone.
        if (qobject_cast<TavikPaneTerminalView*>(child) == nullptr) {
            child->deleteLater();
        }
    }
    // A view that is already in place is left alone, so repeated updates neither reparent it nor
    // add it to the layout twice.
    if (terminalView->parentWidget() == host) {
        return;
    }
    terminalView->setParent(host);
    if (qobject_cast<TerminalContainerView*>(host) != nullptr) {
        terminalView->setGeometry(host->rect()); // the container keeps it filling itself
    } else {
        QLayout* layout = host->layout();
        if (layout == nullptr) {
            layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(terminalView);
    }
    // setParent hides a widget, so the view has to be shown again after the move.
    terminalView->show();
}

} // namespace kestrova
