/*
 * Converts a target to one-key JSON and back; decodeCase knows just the types listed here, so a
 * new alternative must join them.
 */
#include "NavigationHistoryDomain/NavigationTarget.h"

namespace kestrova {

JsonValue NavigationTarget::toJson() const
{
    return navigation::encodeCase(value);
}

NavigationTarget NavigationTarget::fromJson(const QJsonValue& json)
{
    return {navigation::decodeCase<Value, File, VirtualDocument, TerminalSession, EditorTab, Window, Workspace, GitDiff,
                                   SearchResult, Custom>(json, u"NavigationTarget")};
}

} // namespace kestrova
