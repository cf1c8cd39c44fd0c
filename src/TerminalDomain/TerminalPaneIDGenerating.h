#pragma once

#include "TerminalDomain/TerminalPaneID.h"

namespace kestrova {

// A source of new pane ids.
class TerminalPaneIDGenerating {
public:
    virtual ~TerminalPaneIDGenerating() = default;
    // A new id, distinct from every id made before.
    virtual TerminalPaneID makePaneID() = 0;
};

// Random UUIDs in their 36-character upper-case text.
class UUIDTerminalPaneIDGenerator final : public TerminalPaneIDGenerating {
public:
    TerminalPaneID makePaneID() override;
};

} // namespace kestrova
