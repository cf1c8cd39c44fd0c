#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// The kind of change of one file. Its raw strings are git's status letters ("M", "?", "U", ...).
enum class GitChangeStatus { modified, added, deleted, renamed, copied, typeChanged, untracked, ignored, conflict };

inline size_t qHash(GitChangeStatus value, size_t seed = 0)
{
    return ::qHash(static_cast<int>(value), seed);
}

QString rawValue(GitChangeStatus status);
std::optional<GitChangeStatus> gitChangeStatusFromRawValue(const QString& raw);

// The one-letter badge shown beside a file: the raw string, except "I" for ignored and "!" for conflict.
QString badge(GitChangeStatus status);

// Serialised as the raw string; an unknown string is a JsonDecodingError.
JsonValue toJson(GitChangeStatus status);
GitChangeStatus gitChangeStatusFromJson(const QJsonValue& value);

} // namespace kestrova
