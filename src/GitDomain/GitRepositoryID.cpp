/*
 * Makes a repository id from the hash of a path, passed on as given, or from a JSON value.
 */
#include "GitDomain/GitRepositoryID.h"

#include "GitDomain/Fnv1aHash.h"

namespace kestrova {

GitRepositoryID GitRepositoryID::forStandardizedPath(QStringView standardizedPath)
{
    return {pathIdentifierHash(standardizedPath)};
}

GitRepositoryID GitRepositoryID::fromJson(const QJsonValue& value)
{
    return {json::toString(value, u"GitRepositoryID")};
}

} // namespace kestrova
