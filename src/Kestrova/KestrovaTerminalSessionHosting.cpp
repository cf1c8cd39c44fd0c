/*
 * Connects pane views to their shell sessions through a set of callbacks. Building content turns a
 * pane's id, title, folder and colour scheme into a terminal view. Focus and cancel requests go to
 * the shared registry by pane id, while the focused flag goes straight to the view.
 */
#include "Kestrova/KestrovaTerminalSessionHosting.h"

#include "Terminal/TerminalContainerView.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "Terminal/TerminalPTYView.h"

namespace kestrova {

KestrovaTerminalPaneHosting terminalSessionHosting(TerminalPTYRegistry& registry)
{
    // The callbacks keep this bare pointer, so the registry must outlive every copy of the
    // returned hosting.
    TerminalPTYRegistry* shared = &registry;
    // Filled by position, so the order must match the struct's fields: the focus and cancel
    // callbacks share a signature, and swapping them would still compile.
    return KestrovaTerminalPaneHosting{
        [](const TerminalPane& pane, bool isFocused, ShellColorScheme scheme,
           std::function<void(const QUrl&)> onWorkingDirectoryChange) -> QWidget* {
            const TerminalColorProfile& profile =
                scheme == ShellColorScheme::dark ? TerminalColorProfile::dark() : TerminalColorProfile::light();
            return TerminalPTYView::forPane(pane.id.rawValue, pane.title, pane.cwdURL, {},
                                            std::move(onWorkingDirectoryChange), isFocused, profile)
                .make();
        },
        [shared](const TerminalPaneID& id) { shared->focusSession(id.rawValue, false); },
        [shared] { shared->redrawAllSessions(); },
        // The keys themselves reach a newly focused pane through the focus model (focusSession).
        [](QWidget* content, bool isFocused) {
            // Null or another kind of widget is left alone.
            if (auto* container = qobject_cast<TerminalContainerView*>(content)) {
                container->setWantsFocus(isFocused);
            }
        },
        [shared](const TerminalPaneID& id) { shared->cancelSessionActivation(id.rawValue); },
    };
}

} // namespace kestrova
