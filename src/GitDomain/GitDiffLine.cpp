/*
 * Maps diff line kinds to their raw strings and back, both ways through the same table.
 */
#include "GitDomain/GitDiffLine.h"

#include "AppMessagingDomain/Json.h"

namespace kestrova {

namespace {
// A new kind needs its row here, or neither conversion is given its string.
constexpr std::pair<GitDiffLineKind, const char*> kRaw[] = {
    {GitDiffLineKind::context, "context"},
    {GitDiffLineKind::addition, "addition"},
    {GitDiffLineKind::deletion, "deletion"},
    {GitDiffLineKind::metadata, "metadata"},
};
} // namespace

QString rawValue(GitDiffLineKind kind)
{
    return json::encodeRawValue(kind, kRaw);
}

std::optional<GitDiffLineKind> gitDiffLineKindFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kRaw);
}

} // namespace kestrova
