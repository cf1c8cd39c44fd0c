#pragma once

#include "TerminalDomain/TerminalPaneID.h"

#include <optional>

namespace kestrova {

// A source of new pane ids.
class TerminalPaneIDGenerating {
public:
    virtual ~TerminalPaneIDGenerating() = default;
    // A new id, distinct from every id made before.
    virtual TerminalPaneID makePaneID() = 0;
};

// Random UUIDs in their 36-character upper-case text; the first one may be chosen ahead (a shell
// started for that pane before the window was built, say).
class UUIDTerminalPaneIDGenerator final : public TerminalPaneIDGenerating {
public:
    explicit UUIDTerminalPaneIDGenerator(std::optional<TerminalPaneID> first = std::nullopt)
        : m_first(std::move(first))
    {
    }
    TerminalPaneID makePaneID() override;

private:
    std::optional<TerminalPaneID> m_first;
};

} // namespace kestrova
