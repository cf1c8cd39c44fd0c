#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// Why a repository watch reported a poll. Raw strings are the case names.
// workTreeChanged: a file or folder of the work tree changed, git's own files did not.
enum class GitRepositoryWatchReason { initial, repositoryCreated, repositoryMetadataChanged, workTreeChanged, periodicRefresh };

inline size_t qHash(GitRepositoryWatchReason value, size_t seed = 0)
{
    return ::qHash(static_cast<int>(value), seed);
}

QString rawValue(GitRepositoryWatchReason reason);
std::optional<GitRepositoryWatchReason> gitRepositoryWatchReasonFromRawValue(const QString& raw);

// Serialised as the raw string; an unknown string is a JsonDecodingError.
JsonValue toJson(GitRepositoryWatchReason reason);
GitRepositoryWatchReason gitRepositoryWatchReasonFromJson(const QJsonValue& value);

} // namespace kestrova
