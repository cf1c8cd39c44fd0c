/*
 * Converts watch reasons to and from their raw strings by handing one table to the shared json
 * helpers, so the plain text and the JSON forms cannot drift apart.
 */
#include "GitDomain/GitRepositoryWatchReason.h"

namespace kestrova {

namespace {
// Both directions read this table, so a new enumerator needs a row here, and changing a string
// changes the serialised form.
constexpr std::pair<GitRepositoryWatchReason, const char*> kRaw[] = {
    {GitRepositoryWatchReason::initial, "initial"},
    {GitRepositoryWatchReason::repositoryCreated, "repositoryCreated"},
    {GitRepositoryWatchReason::repositoryMetadataChanged, "repositoryMetadataChanged"},
    {GitRepositoryWatchReason::workTreeChanged, "workTreeChanged"},
    {GitRepositoryWatchReason::periodicRefresh, "periodicRefresh"},
};
} // namespace

QString rawValue(GitRepositoryWatchReason reason)
{
    return json::encodeRawValue(reason, kRaw);
}

std::optional<GitRepositoryWatchReason> gitRepositoryWatchReasonFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kRaw);
}

JsonValue toJson(GitRepositoryWatchReason reason)
{
    return rawValue(reason);
}

GitRepositoryWatchReason gitRepositoryWatchReasonFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kRaw, u"GitRepositoryWatchReason");
}

} // namespace kestrova
