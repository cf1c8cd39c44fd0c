#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace kestrova {

// The display group of a changed file, in the order the panel shows the groups.
enum class GitResourceGroup { conflicts, staged, changes, untracked };

inline constexpr std::array<GitResourceGroup, 4> kAllGitResourceGroups{
    GitResourceGroup::conflicts, GitResourceGroup::staged, GitResourceGroup::changes,
    GitResourceGroup::untracked};

inline size_t qHash(GitResourceGroup value, size_t seed = 0)
{
    return ::qHash(static_cast<int>(value), seed);
}

QString rawValue(GitResourceGroup group);
std::optional<GitResourceGroup> gitResourceGroupFromRawValue(const QString& raw);

// Serialised as the raw string; an unknown string is a JsonDecodingError.
JsonValue toJson(GitResourceGroup group);
GitResourceGroup gitResourceGroupFromJson(const QJsonValue& value);

} // namespace kestrova
