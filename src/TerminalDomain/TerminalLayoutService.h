#pragma once

#include "TerminalDomain/TerminalLayoutCommand.h"
#include "TerminalDomain/TerminalLayoutState.h"
#include "TerminalDomain/TerminalPaneIDGenerating.h"

#include <memory>

namespace kestrova {

// The one place a terminal layout changes. Keeps no state between calls besides its id generator,
// does no input or output and never fails: a command naming an unknown pane leaves the state as it was.
//
// New panes are titled "Terminal" when they are the first, else "Terminal <count + 1>" where count is
// the number of panes before the command (titles follow the count, so they may repeat after a close).
class TerminalLayoutService {
public:
    explicit TerminalLayoutService(
        std::shared_ptr<TerminalPaneIDGenerating> idGenerator = std::make_shared<UUIDTerminalPaneIDGenerator>());

    // Changes `state` in place. Asks the generator for exactly one id per pane it creates.
    void apply(const TerminalLayoutCommand& command, TerminalLayoutState& state) const;

    const std::shared_ptr<TerminalPaneIDGenerating>& idGenerator() const { return m_idGenerator; }

private:
    TerminalPaneID openTerminal(const QUrl& cwdURL, TerminalLayoutState& state) const;
    void splitFocusedPane(TerminalSplitAxis axis, TerminalLayoutState& state) const;

    std::shared_ptr<TerminalPaneIDGenerating> m_idGenerator;
};

} // namespace kestrova
