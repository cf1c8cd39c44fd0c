/*
 * Converts conflict kinds to and from their raw strings through one table that serves both
 * directions, so the two can't drift apart.
 */
#include "GitDomain/GitConflict.h"

#include "AppMessagingDomain/Json.h"

namespace kestrova {

namespace {
// A kind added to the enum needs a row here too, as both conversions are given this table alone.
constexpr std::pair<GitConflictKind, const char*> kRaw[] = {
    {GitConflictKind::bothModified, "bothModified"}, {GitConflictKind::bothAdded, "bothAdded"},
    {GitConflictKind::bothDeleted, "bothDeleted"},   {GitConflictKind::addedByUs, "addedByUs"},
    {GitConflictKind::addedByThem, "addedByThem"},   {GitConflictKind::deletedByUs, "deletedByUs"},
    {GitConflictKind::deletedByThem, "deletedByThem"}, {GitConflictKind::unknown, "unknown"},
};
} // namespace

QString rawValue(GitConflictKind kind)
{
    return json::encodeRawValue(kind, kRaw);
}

std::optional<GitConflictKind> gitConflictKindFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kRaw);
}

} // namespace kestrova
