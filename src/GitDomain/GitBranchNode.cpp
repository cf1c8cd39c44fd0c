/*
 * Converts branch kinds to their raw strings and back, with one table serving both directions.
 */
#include "GitDomain/GitBranchNode.h"

#include "AppMessagingDomain/Json.h"

namespace kestrova {

namespace {
// A new kind needs a row here, and changing a string changes what both functions accept and
// produce.
constexpr std::pair<GitBranchKind, const char*> kRaw[] = {
    {GitBranchKind::head, "head"},     {GitBranchKind::local, "local"}, {GitBranchKind::remote, "remote"},
    {GitBranchKind::tag, "tag"},       {GitBranchKind::folder, "folder"},
};
} // namespace

QString rawValue(GitBranchKind kind)
{
    return json::encodeRawValue(kind, kRaw);
}

std::optional<GitBranchKind> gitBranchKindFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kRaw);
}

} // namespace kestrova
