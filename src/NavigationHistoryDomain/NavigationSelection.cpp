/*
 * Turns a selection into one-key JSON and back; a payload type missing from the decodeCase list
 * would be unreadable.
 */
#include "NavigationHistoryDomain/NavigationSelection.h"

namespace kestrova {

JsonValue NavigationSelection::toJson() const
{
    return navigation::encodeCase(value);
}

NavigationSelection NavigationSelection::fromJson(const QJsonValue& json)
{
    return {navigation::decodeCase<Value, Text, Range, TerminalPrompt, Item>(json, u"NavigationSelection")};
}

} // namespace kestrova
