#include "TerminalDomain/TerminalPaneIDGenerating.h"

#include "AppMessagingDomain/Json.h"

namespace kestrova {

TerminalPaneID UUIDTerminalPaneIDGenerator::makePaneID()
{
    return TerminalPaneID{json::uuidText(json::newUuid())};
}

} // namespace kestrova
