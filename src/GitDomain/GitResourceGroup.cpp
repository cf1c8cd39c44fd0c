/*
 * Maps resource groups to and from their raw strings, with one table behind the plain lookup and
 * the JSON conversions alike.
 */
#include "GitDomain/GitResourceGroup.h"

namespace kestrova {

namespace {
constexpr std::pair<GitResourceGroup, const char*> kRaw[] = {
    {GitResourceGroup::conflicts, "conflicts"},
    {GitResourceGroup::staged, "staged"},
    {GitResourceGroup::changes, "changes"},
    {GitResourceGroup::untracked, "untracked"},
};
} // namespace

QString rawValue(GitResourceGroup group)
{
    return json::encodeRawValue(group, kRaw);
}

// Text that matches no row, such as "conflict" without its final s, gives nullopt rather than an
// error.
std::optional<GitResourceGroup> gitResourceGroupFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kRaw);
}

JsonValue toJson(GitResourceGroup group)
{
    return rawValue(group);
}

GitResourceGroup gitResourceGroupFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kRaw, u"GitResourceGroup");
}

} // namespace kestrova
