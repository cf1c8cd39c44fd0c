/*
 * Hands out pane ids: the preset one first, if given, then fresh UUIDs.
 */
#include "TerminalDomain/TerminalPaneIDGenerating.h"

#include "AppMessagingDomain/Json.h"

#include <utility>

namespace kestrova {

TerminalPaneID UUIDTerminalPaneIDGenerator::makePaneID()
{
    // The exchange empties m_first, so the preset id is returned just once.
    if (std::optional<TerminalPaneID> first = std::exchange(m_first, std::nullopt)) {
        return *first;
    }
    return TerminalPaneID{json::uuidText(json::newUuid())};
}

} // namespace kestrova
