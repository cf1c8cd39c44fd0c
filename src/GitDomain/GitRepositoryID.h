#pragma once

#include "AppMessagingDomain/Json.h"

#include <QHashFunctions>
#include <QString>

namespace kestrova {

// Identity of a repository of the workspace: the path hash of its top folder. Serialised as a bare
// string.
struct GitRepositoryID {
    QString rawValue;

    // The id of the repository whose top folder has this standardised path.
    static GitRepositoryID forStandardizedPath(QStringView standardizedPath);

    JsonValue toJson() const { return rawValue; }
    static GitRepositoryID fromJson(const QJsonValue& value);
    bool operator==(const GitRepositoryID&) const = default;
};

inline size_t qHash(const GitRepositoryID& id, size_t seed = 0)
{
    return qHash(id.rawValue, seed);
}

} // namespace kestrova
