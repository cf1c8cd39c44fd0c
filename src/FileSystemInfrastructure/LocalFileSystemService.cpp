#include "FileSystemInfrastructure/LocalFileSystemService.h"

#include "FileSystemDomain/FileOperationError.h"
#include "FileSystemDomain/FileSystemError.h"
#include "FileSystemDomain/LocalizedStandardOrder.h"
#include "FileSystemInfrastructure/FileTreeSearch.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemInfrastructure/FileOperations.h"
#include "FileSystemInfrastructure/TextTrimming.h"

#include <QDir>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

QString lastPathComponent(const QString& path)
{
    if (path == QLatin1String("/")) {
        return path;
    }
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString joinRelative(const QString& parent, const QString& name)
{
    return parent.isEmpty() ? name : parent + u'/' + name;
}

QString validatedName(const QString& name)
{
    const QString trimmed = textTrimming::trimWhitespaceAndNewlines(name).toString();
    if (trimmed.isEmpty() || trimmed.contains(u'/') || trimmed.contains(QChar(u'\0')) || trimmed == QLatin1String(".")
        || trimmed == QLatin1String("..")) {
        throw FileSystemError::invalidName(name);
    }
    return trimmed;
}

qsizetype characterCount(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) {
        ++count;
    }
    return count;
}

} // namespace

const QSet<QString>& LocalFileSystemService::defaultIgnoredNames()
{
    static const QSet<QString> names{
        QStringLiteral(".build"),      QStringLiteral(".git"),         QStringLiteral(".swiftpm"),
        QStringLiteral("DerivedData"), QStringLiteral("node_modules"), QStringLiteral("xcuserdata"),
    };
    return names;
}

const QStringList& LocalFileSystemService::searchableExtensions()
{
    static const QStringList extensions = [] {
        QStringList list;
        for (const char* extension : fileTreeSearch::kSearchableExtensions) {
            list.append(QString::fromLatin1(extension));
        }
        return list;
    }();
    return extensions;
}

LocalFileSystemService::LocalFileSystemService(const QUrl& workspaceURL, std::optional<FileSystemNodeID> rootID,
                                               QSet<QString> ignoredNames, qint64 maxDirectoryItems,
                                               qint64 maxSearchFiles)
    : m_ignoredNames(std::move(ignoredNames))
    , m_maxDirectoryItems(std::max<qint64>(0, maxDirectoryItems))
    , m_maxSearchFiles(maxSearchFiles)
{
    // The URL's path as bytes: a folder whose name is not UTF-8 keeps its exact bytes.
    const QByteArray nativeGiven = QByteArray::fromPercentEncoding(workspaceURL.path(QUrl::FullyEncoded).toLatin1());
    const QString given = fileNameEncoding::decode(nativeGiven);
    m_workspacePath = given.isEmpty() ? QString() : QDir::cleanPath(given);
    m_nativeWorkspacePath = fileNameEncoding::encode(m_workspacePath);
    m_rootID = rootID ? *rootID : FileSystemNodeID{lastPathComponent(QDir::cleanPath(given))};
    m_ignoreFile = std::make_shared<IgnoreFile>();
    ignoreRules();
}

struct LocalFileSystemService::IgnoreFile {
    struct Identity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified {};
        timespec changed {};
        bool operator==(const Identity& other) const
        {
            return exists == other.exists && device == other.device && inode == other.inode && size == other.size
                && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
                && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
        }
    };
    std::mutex mutex;
    std::optional<Identity> identity; // none before the first reading
    // Changed within the clock tick of the reading: a later change of the same size could keep every
    // time, so the file is read again until its times are older than the reading.
    bool racy = false;
    std::shared_ptr<const GitIgnoreMatcher> rules = std::make_shared<const GitIgnoreMatcher>();
    quint64 generation = 0;
};

std::shared_ptr<const GitIgnoreMatcher> LocalFileSystemService::ignoreRules() const
{
    const QByteArray path = m_nativeWorkspacePath + "/.gitignore";
    IgnoreFile::Identity now;
    struct stat status {};
    if (::stat(path.constData(), &status) == 0) {
        now = {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    }
    std::lock_guard lock(m_ignoreFile->mutex);
    if (m_ignoreFile->identity != now || m_ignoreFile->racy) {
        const bool first = !m_ignoreFile->identity;
        m_ignoreFile->identity = now;
        timespec readAt {};
        ::clock_gettime(CLOCK_REALTIME, &readAt);
        const auto atOrAfter = [](const timespec& time, const timespec& reading) {
            // One second of margin covers coarse file-system clocks.
            return time.tv_sec + 1 >= reading.tv_sec;
        };
        m_ignoreFile->racy = now.exists && (atOrAfter(now.modified, readAt) || atOrAfter(now.changed, readAt));
        auto rules = std::make_shared<const GitIgnoreMatcher>(
            now.exists ? GitIgnoreMatcher::load(m_workspacePath + QStringLiteral("/.gitignore"), QString())
                       : GitIgnoreMatcher());
        if (!first && *rules != *m_ignoreFile->rules) {
            ++m_ignoreFile->generation;
        }
        m_ignoreFile->rules = std::move(rules);
    }
    return m_ignoreFile->rules;
}

quint64 LocalFileSystemService::ignoreRulesGeneration() const
{
    ignoreRules();
    std::lock_guard lock(m_ignoreFile->mutex);
    return m_ignoreFile->generation;
}

namespace {

QUrl fileURL(const QByteArray& path)
{
    if (fileNameEncoding::isValidUtf8(path.constData(), static_cast<std::size_t>(path.size()))) {
        return QUrl::fromLocalFile(QString::fromUtf8(path));
    }
    // A file URL holds bytes: names that are not UTF-8 stay exact in their percent-encoded form.
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"));
}

} // namespace

QUrl LocalFileSystemService::workspaceURL() const
{
    return fileURL(m_nativeWorkspacePath);
}

std::optional<QStringList> LocalFileSystemService::relativePieces(const FileSystemNodeID& id) const
{
    QStringList pieces = id.rawValue.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.first() != m_rootID.rawValue) {
        return std::nullopt;
    }
    pieces.removeFirst();
    for (const QString& piece : pieces) {
        if (piece == QLatin1String(".") || piece == QLatin1String("..") || piece.contains(QChar(u'\0'))) {
            return std::nullopt;
        }
    }
    return pieces;
}

QByteArray LocalFileSystemService::nativePathOf(const QStringList& pieces) const
{
    QByteArray path = m_nativeWorkspacePath;
    for (const QString& piece : pieces) {
        if (!path.endsWith('/')) {
            path += '/';
        }
        path += fileNameEncoding::encode(piece);
    }
    return path;
}

std::optional<QByteArray> LocalFileSystemService::nativePath(const FileSystemNodeID& id) const
{
    const std::optional<QStringList> pieces = relativePieces(id);
    if (!pieces) {
        return std::nullopt;
    }
    return nativePathOf(*pieces);
}

std::optional<QUrl> LocalFileSystemService::url(const FileSystemNodeID& id) const
{
    const std::optional<QByteArray> path = nativePath(id);
    if (!path) {
        return std::nullopt;
    }
    return fileURL(*path);
}

FileSystemNodeID LocalFileSystemService::nodeIDForPieces(const QStringList& pieces) const
{
    if (pieces.isEmpty()) {
        return m_rootID;
    }
    return {m_rootID.rawValue + u'/' + pieces.join(u'/')};
}

FileSystemNode LocalFileSystemService::makeNode(const QByteArray& path, const FileSystemNodeID& parent,
                                                const QString& name) const
{
    const FileSystemNodeKind kind =
        fileOperations::isDirectoryNoFollow(path) ? FileSystemNodeKind::folder : FileSystemNodeKind::file;
    return FileSystemNode({parent.rawValue + u'/' + name}, name, kind);
}

QList<FileSystemNode> LocalFileSystemService::loadRoot() const
{
    return {FileSystemNode(m_rootID, lastPathComponent(m_workspacePath), FileSystemNodeKind::folder)};
}

QList<FileSystemNode> LocalFileSystemService::loadChildren(const FileSystemNodeID& id) const
{
    return loadChildListing(id).nodes;
}

FileSystemChildListing LocalFileSystemService::loadChildListing(const FileSystemNodeID& id) const
{
    const std::optional<QStringList> pieces = relativePieces(id);
    if (!pieces) {
        throw FileSystemError::itemNotFound(id);
    }
    return listChildren(nativePathOf(*pieces), id, pieces->join(u'/'));
}

FileSystemChildListing LocalFileSystemService::listChildren(const QByteArray& folder, const FileSystemNodeID& id,
                                                           const QString& relativePath) const
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return {}; // nothing there (any more) to list
        }
        throw FileOperationError(errno, QStringLiteral("list"), fileNameEncoding::displayText(folder));
    }
    const int lookupFd = ::dup(fd);
    int error = 0;
    const std::vector<fileTreeSearch::DirectoryEntry> entries = fileTreeSearch::readEntries(fd, error);
    if (error != 0) {
        if (lookupFd >= 0) {
            ::close(lookupFd);
        }
        throw FileOperationError(error, QStringLiteral("list"), fileNameEncoding::displayText(folder));
    }

    struct Listed {
        QString name;
        bool isFolder;
        bool plainName; // compared by the ASCII weight table rather than the collator
    };
    const std::shared_ptr<const GitIgnoreMatcher> ignore = ignoreRules();
    std::vector<Listed> listed;
    listed.reserve(entries.size());
    for (const fileTreeSearch::DirectoryEntry& entry : entries) {
        const QString name = fileNameEncoding::decode(QByteArrayView(entry.name.data(), qsizetype(entry.name.size())));
        if (m_ignoredNames.contains(name)) {
            continue;
        }
        // Each entry's folder flag is read once, before sorting.
        const bool isFolder = fileTreeSearch::isFolderEntry(lookupFd, entry);
        if (ignore->isIgnored(joinRelative(relativePath, name), isFolder)) {
            continue;
        }
        listed.push_back({name, isFolder, isPlainStandardOrderText(name)});
    }
    if (lookupFd >= 0) {
        ::close(lookupFd);
    }
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.isFolder != b.isFolder) {
            return a.isFolder;
        }
        return (a.plainName && b.plainName ? comparePlainStandardOrder(a.name, b.name)
                                           : localizedStandardCompare(a.name, b.name))
            < 0;
    });
    FileSystemChildListing listing;
    listing.heldCount = static_cast<qint64>(listed.size());
    if (listing.heldCount > m_maxDirectoryItems) {
        listed.resize(static_cast<std::size_t>(m_maxDirectoryItems));
    }
    listing.nodes.reserve(qsizetype(listed.size()));
    for (const Listed& item : listed) {
        listing.nodes.append(FileSystemNode({id.rawValue + u'/' + item.name}, item.name,
                                            item.isFolder ? FileSystemNodeKind::folder : FileSystemNodeKind::file));
    }
    return listing;
}

QList<FileSystemSearchResult> LocalFileSystemService::search(const FileSystemSearchQuery& query) const
{
    return searchOutcome(query).results;
}

FileSystemSearchOutcome LocalFileSystemService::searchOutcome(const FileSystemSearchQuery& query) const
{
    const QStringView trimmed = textTrimming::trimWhitespaceAndNewlines(query.text);
    if (characterCount(trimmed) < 2) {
        return {};
    }
    const fileContentSearch::Needle needle = fileContentSearch::makeNeedle(trimmed, query.isCaseSensitive);
    QSet<QByteArray> ignoredNames;
    for (const QString& name : m_ignoredNames) {
        ignoredNames.insert(fileNameEncoding::encode(name));
    }
    const std::shared_ptr<const GitIgnoreMatcher> ignore = ignoreRules();
    return fileTreeSearch::search(m_nativeWorkspacePath, ignoredNames, *ignore, m_maxSearchFiles,
                                  kMaxSearchResults, needle);
}

FileSystemNode LocalFileSystemService::createFile(const FileSystemCreateRequest& request) const
{
    const QString name = validatedName(request.name);
    const std::optional<QStringList> parent = relativePieces(request.parent);
    if (!parent) {
        throw FileSystemError::parentNotFound(request.parent);
    }
    const QByteArray path = nativePathOf(*parent + QStringList{name});
    fileOperations::createEmptyFile(path); // an existing item is left as it is
    return makeNode(path, request.parent, name);
}

FileSystemNode LocalFileSystemService::createFolder(const FileSystemCreateRequest& request) const
{
    const QString name = validatedName(request.name);
    const std::optional<QStringList> parent = relativePieces(request.parent);
    if (!parent) {
        throw FileSystemError::parentNotFound(request.parent);
    }
    const QByteArray path = nativePathOf(*parent + QStringList{name});
    fileOperations::createDirectories(path);
    return makeNode(path, request.parent, name);
}

FileSystemNodeID LocalFileSystemService::rename(const FileSystemRenameRequest& request) const
{
    const QString name = validatedName(request.name);
    std::optional<QStringList> pieces = relativePieces(request.id);
    if (!pieces) {
        throw FileSystemError::itemNotFound(request.id);
    }
    const QByteArray from = nativePathOf(*pieces);
    if (pieces->isEmpty()) {
        // The workspace folder itself: renamed beside itself.
        const QByteArray parent = from.left(std::max<qsizetype>(from.lastIndexOf('/'), 1));
        const QByteArray to = (parent.endsWith('/') ? parent : parent + '/') + fileNameEncoding::encode(name);
        fileOperations::moveItem(from, to);
        return {m_rootID.rawValue + u'/' + name};
    }
    pieces->last() = name;
    fileOperations::moveItem(from, nativePathOf(*pieces));
    return nodeIDForPieces(*pieces);
}

void LocalFileSystemService::deleteItems(const std::set<FileSystemNodeID>& ids) const
{
    std::vector<QByteArray> paths;
    for (const FileSystemNodeID& id : ids) {
        const std::optional<QByteArray> path = nativePath(id);
        if (!path) {
            throw FileSystemError::itemNotFound(id);
        }
        paths.push_back(*path);
    }
    // Deepest first: an item inside a folder of the same set goes before that folder.
    std::sort(paths.begin(), paths.end(), std::greater<>());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (const QByteArray& path : paths) {
        fileOperations::removeItem(path);
    }
}

QList<FileSystemNodeID> LocalFileSystemService::move(const FileSystemMoveRequest& request) const
{
    const std::optional<QStringList> destination = relativePieces(request.destination);
    if (!destination) {
        throw FileSystemError::parentNotFound(request.destination);
    }
    const QByteArray destinationPath = nativePathOf(*destination);

    struct Planned {
        QByteArray from;
        QString name;
    };
    std::vector<Planned> plan;
    for (const FileSystemNodeID& id : request.ids) {
        const std::optional<QStringList> pieces = relativePieces(id);
        if (!pieces) {
            throw FileSystemError::itemNotFound(id);
        }
        const QByteArray from = nativePathOf(*pieces);
        if (destinationPath == from || destinationPath.startsWith(from.endsWith('/') ? from : from + '/')) {
            throw FileSystemError::cannotMoveIntoSelf();
        }
        plan.push_back({from, pieces->isEmpty() ? lastPathComponent(m_workspacePath) : pieces->last()});
    }

    QList<FileSystemNodeID> moved;
    for (const Planned& item : plan) {
        const QStringList targetPieces = *destination + QStringList{item.name};
        fileOperations::moveItem(item.from, nativePathOf(targetPieces));
        moved.append(nodeIDForPieces(targetPieces));
    }
    return moved;
}

} // namespace kestrova
