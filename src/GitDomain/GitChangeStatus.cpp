/*
 * Converts a file's change status to and from its raw letter, as text and as JSON, through one
 * shared table. The badge is a separate display form that replaces two of the letters.
 */
#include "GitDomain/GitChangeStatus.h"

namespace kestrova {

namespace {
constexpr std::pair<GitChangeStatus, const char*> kRaw[] = {
    {GitChangeStatus::modified, "M"},    {GitChangeStatus::added, "A"},
    {GitChangeStatus::deleted, "D"},     {GitChangeStatus::renamed, "R"},
    {GitChangeStatus::copied, "C"},      {GitChangeStatus::typeChanged, "T"},
    {GitChangeStatus::untracked, "?"},   {GitChangeStatus::ignored, "!"},
    {GitChangeStatus::conflict, "U"},
};
} // namespace

QString rawValue(GitChangeStatus status)
{
    return json::encodeRawValue(status, kRaw);
}

std::optional<GitChangeStatus> gitChangeStatusFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kRaw);
}

// For display only, not for reading back: "!" is the badge of a conflict but the raw string of
// ignored, so parsing a badge could give the wrong status.
QString badge(GitChangeStatus status)
{
    switch (status) {
    case GitChangeStatus::ignored:
        return QStringLiteral("I");
    case GitChangeStatus::conflict:
        return QStringLiteral("!");
    default:
        return rawValue(status);
    }
}

JsonValue toJson(GitChangeStatus status)
{
    return rawValue(status);
}

GitChangeStatus gitChangeStatusFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kRaw, u"GitChangeStatus");
}

} // namespace kestrova
