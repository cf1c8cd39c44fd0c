#pragma once

#include "Kestrova/KestrovaTerminalPaneView.h"

namespace kestrova {

class TerminalPTYRegistry;

// The panes' terminals as the process's session registry keeps them: each pane shows the terminal
// of its long-lived session (a login shell in the pane's folder, started once the pane is on
// screen), in the dark or light colours of the scheme it is drawn in.
KestrovaTerminalPaneHosting terminalSessionHosting(TerminalPTYRegistry& registry);

} // namespace kestrova
