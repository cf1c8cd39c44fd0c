#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// The gitlinks (submodule entries) of a repository's index, kept while its index file stays the same.
// Listing them takes a listing of every entry of the index, megabytes of output in a large work tree,
// and they change only with the index, which git replaces whole on every write. Safe to use from any
// thread.
namespace gitindexgitlinks {

// What tells one index file from another: git writes a new file and renames it into place.
struct IndexStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedNanoseconds = 0;
    bool operator==(const IndexStamp&) const = default;
};

// The stamp of the index of the repository whose top folder is `folder` (a ".git" folder, or a ".git"
// file naming one); none when git may read another index (the environment names one) or there is none.
std::optional<IndexStamp> indexStamp(const QString& folder);
// The gitlinks remembered for the folder with this stamp.
std::optional<QList<QByteArray>> find(const QString& folder, const IndexStamp& stamp);
// Take the stamp before listing: an index written meanwhile is listed again next time.
void remember(const QString& folder, const IndexStamp& stamp, QList<QByteArray> gitlinks);

} // namespace gitindexgitlinks

} // namespace kestrova
