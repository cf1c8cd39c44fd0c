/*
 * Maps slash-separated node ids onto one folder on disk and lists, searches and changes what lies
 * below it. relativePieces first splits an id into names and rejects one under another root.
 * Listing and search then work by plain path, while create, rename, move and delete go through
 * openFolderInside, which walks down from the workspace folder by descriptor and returns an
 * OpenFolder to work in. The constructor records the real path, device and inode that such a walk
 * is checked against. Listing and search each take the ignore rules once per call, as a shared
 * pointer that keeps them alive until the call ends.
 */
#include "FileSystemInfrastructure/LocalFileSystemService.h"

#include "FileSystemDomain/FileOperationError.h"
#include "FileSystemDomain/FileSystemError.h"
#include "FileSystemDomain/LocalizedStandardOrder.h"
#include "FileSystemInfrastructure/FileTreeSearch.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemInfrastructure/FileOperations.h"
#include "FileSystemInfrastructure/TextTrimming.h"

#include <QDir>
#include <QHash>
#include <QTextBoundaryFinder>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// "/home/me/src" gives "src". A path without a slash comes back whole, because lastIndexOf answers
// -1 and the cut then starts at 0. "/" is handled apart, since the cut would leave it empty.
QString lastPathComponent(const QString& path)
{
    if (path == QLatin1String("/")) {
        return path;
    }
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// An empty parent stands for the workspace folder, so its entries get no leading slash: "" and
// "a.txt" give "a.txt", "src" and "a.txt" give "src/a.txt".
QString joinRelative(const QString& parent, const QString& name)
{
    return parent.isEmpty() ? name : parent + u'/' + name;
}

// Trims the name before checking it, so "  notes.txt " is accepted as "notes.txt" and a name of
// blanks alone is refused. The callers must go on with the returned text, not with the request's
// name. The error carries the name as it was given.
QString validatedName(const QString& name)
{
    const QString trimmed = textTrimming::trimWhitespaceAndNewlines(name).toString();
    // A slash would address another folder, a NUL would end the name early in the system calls,
    // and "." and ".." name existing folders rather than a new item.
    if (trimmed.isEmpty() || trimmed.contains(u'/') || trimmed.contains(QChar(u'\0')) || trimmed == QLatin1String(".")
        || trimmed == QLatin1String("..")) {
        throw FileSystemError::invalidName(name);
    }
    return trimmed;
}

// Counts what a reader sees as characters, not UTF-16 units: an "e" followed by a combining accent
// is one, and so is a character stored as a surrogate pair. The finder answers -1 past the last
// boundary, which ends the loop; "ab" has boundaries at 1 and 2 and gives 2.
qsizetype characterCount(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) {
        ++count;
    }
    return count;
}

#ifdef O_PATH
// An O_PATH descriptor needs no read permission on the folder itself, so a folder that may be
// entered but not listed can still be worked in.
constexpr int kFolderLookup = O_PATH; // only looked up and written below, never read
#else
constexpr int kFolderLookup = O_RDONLY;
#endif

} // namespace

// Sole owner of a folder descriptor, closed when the object goes. It can be moved but not copied,
// since two owners would close the same descriptor twice; a moved-from object holds -1 and closes
// nothing.
class LocalFileSystemService::OpenFolder {
public:
    OpenFolder(int fd, QByteArray path) : m_fd(fd), m_path(std::move(path)) { }
    ~OpenFolder()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    OpenFolder(OpenFolder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) { }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    OpenFolder& operator=(OpenFolder&& other) noexcept
    {
        if (this != &other) {
            // The descriptor held so far is closed before the new one is taken over; the walk in
            // openFolderInside relies on this to let go of each parent as it steps down.
            if (m_fd >= 0) {
                ::close(m_fd);
            }
            m_fd = std::exchange(other.m_fd, -1);
            m_path = std::move(other.m_path);
        }
        return *this;
    }
    int fd() const { return m_fd; }
    // Its path by real names, for messages and for the path a caller is handed.
    const QByteArray& path() const { return m_path; }
    // Avoids a doubled slash when the folder is "/": the name "a" gives "/a" there and "/home/a"
    // in "/home".
    QByteArray pathOf(const QByteArray& name) const { return (m_path.endsWith('/') ? m_path : m_path + '/') + name; }

private:
    int m_fd;
    QByteArray m_path;
};

const QSet<QString>& LocalFileSystemService::defaultIgnoredNames()
{
    static const QSet<QString> names{
        QStringLiteral(".build"),      QStringLiteral(".git"),         QStringLiteral(".swiftpm"),
        QStringLiteral("DerivedData"), QStringLiteral("node_modules"), QStringLiteral("xcuserdata"),
    };
    return names;
}

// Built on the first call from the table the search itself uses, so the two lists cannot drift
// apart.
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

// A negative item limit becomes 0, because listChildren casts it to an unsigned size. No error is
// raised for a folder that is missing: m_rootFolder then stays empty and openFolderInside refuses
// every change.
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
    // cleanPath works on the text alone: "/home/me/lib/../src/" becomes "/home/me/src" without
    // asking the disk, and the trailing slash goes, which the root id's last component depends on.
    m_workspacePath = given.isEmpty() ? QString() : QDir::cleanPath(given);
    m_nativeWorkspacePath = fileNameEncoding::encode(m_workspacePath);
    m_rootID = rootID ? *rootID : FileSystemNodeID{lastPathComponent(QDir::cleanPath(given))};
    m_ignoreFile = newIgnoreFile();
    // realpath with a null buffer allocates its result, which is freed below whether or not the
    // folder is recorded.
    if (char* real = m_nativeWorkspacePath.isEmpty() ? nullptr : ::realpath(m_nativeWorkspacePath.constData(), nullptr)) {
        struct stat status {};
        if (::lstat(real, &status) == 0 && S_ISDIR(status.st_mode)) {
            m_rootFolder = RootFolder{QByteArray(real), quint64(status.st_dev), quint64(status.st_ino)};
        }
        ::free(real);
    }
}

// Works in two stages: first it proves that the workspace folder is still the recorded one, then
// it opens one name at a time relative to the folder before it. For the pieces "src" and "ui" it
// opens the root, "src" inside that, then "ui" inside that, and returns the last. Empty pieces
// return the workspace folder itself, which rename and deleteItems use as a pure check.
LocalFileSystemService::OpenFolder LocalFileSystemService::openFolderInside(const QStringList& pieces,
                                                                            const FileSystemNodeID& id,
                                                                            bool makeMissing) const
{
    if (!m_rootFolder) {
        throw FileSystemError::outsideWorkspace(id);
    }
    // The workspace's name must still lead to the folder taken (a link on its path switched
    // elsewhere leads to another folder)...
    char* resolved = ::realpath(m_nativeWorkspacePath.constData(), nullptr);
    // A null result, as when the folder is gone, counts as a different name and is refused like
    // one.
    const bool sameName = resolved && QByteArray(resolved) == m_rootFolder->realPath;
    ::free(resolved);
    if (!sameName) {
        throw FileSystemError::outsideWorkspace(id);
    }
    // ...and the folder at that real path must be the one taken, not one put in its place.
    OpenFolder folder(::open(m_rootFolder->realPath.constData(), kFolderLookup | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                      m_rootFolder->realPath);
    if (folder.fd() < 0) {
        // errno is copied at once, as later calls may overwrite it.
        const int code = errno;
        // These codes mean that the folder is gone, or that a file or a link stands in its place.
        // Others, such as a denied permission, say nothing about where the folder lies and are
        // reported as failed operations.
        if (code == ENOENT || code == ENOTDIR || code == ELOOP) {
            throw FileSystemError::outsideWorkspace(id);
        }
        throw FileOperationError(code, QStringLiteral("open folder"), fileNameEncoding::displayText(folder.path()));
    }
    struct stat status {};
    // The check is made on the opened descriptor, not on the path, so the folder compared is the
    // very one the walk starts from.
    if (::fstat(folder.fd(), &status) != 0 || quint64(status.st_dev) != m_rootFolder->device
        || quint64(status.st_ino) != m_rootFolder->inode) {
        throw FileSystemError::outsideWorkspace(id);
    }
    for (const QString& piece : pieces) {
        const QByteArray name = fileNameEncoding::encode(piece);
        // O_NOFOLLOW guards just the last component of a path, which is why each name is opened by
        // itself instead of the joined path in one call.
        constexpr int kFlags = kFolderLookup | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(folder.fd(), name.constData(), kFlags);
        if (next < 0 && errno == ENOENT && makeMissing) {
            // EEXIST is accepted because something else may have made the entry since the failed
            // open. The mode 0777 is reduced by the process's umask.
            if (::mkdirat(folder.fd(), name.constData(), 0777) != 0 && errno != EEXIST) {
                throw FileOperationError(errno, QStringLiteral("create folder"),
                                         fileNameEncoding::displayText(folder.pathOf(name)));
            }
            // Opened again with the same flags, so whatever now bears the name must still be a
            // real folder.
            next = ::openat(folder.fd(), name.constData(), kFlags);
        }
        if (next < 0) {
            const int code = errno;
            struct stat entry {};
            // ENOTDIR comes back for an ordinary file as well as for a link, so the entry itself
            // is looked at: a link is refused as leading outside the workspace, a file is reported
            // as a failed open.
            if ((code == ENOTDIR || code == ELOOP) && ::fstatat(folder.fd(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(entry.st_mode)) {
                throw FileSystemError::outsideWorkspace(id);
            }
            throw FileOperationError(code, QStringLiteral("open folder"),
                                     fileNameEncoding::displayText(folder.pathOf(name)));
        }
        // The new object, its path included, is complete before the assignment closes the parent's
        // descriptor.
        folder = OpenFolder(next, folder.pathOf(name));
    }
    return folder;
}

namespace {

// Undoes the percent-decoding done in the constructor: a byte FF in a name becomes "%FF", while
// slashes stay as separators.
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

// With the root id "root", "root/src/a.txt" gives "src" and "a.txt", "root" alone gives an empty
// list, and "other/src" gives nothing. Callers must keep the last two apart: an empty list is the
// workspace folder, nothing is a foreign id. Empty parts are skipped, so "root//src/" means the
// same as "root/src".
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

// Pure text work: it neither asks whether the item exists nor notices links on the way. Changes
// below the root therefore use openFolderInside and keep this path for comparing and ordering.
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

// An answer means only that the id is well formed and under the root, not that something is there.
std::optional<QUrl> LocalFileSystemService::url(const FileSystemNodeID& id) const
{
    const std::optional<QByteArray> path = nativePath(id);
    if (!path) {
        return std::nullopt;
    }
    return fileURL(*path);
}

// The reverse of relativePieces, always in the plain spelling: pieces taken from "root//src" give
// "root/src".
FileSystemNodeID LocalFileSystemService::nodeIDForPieces(const QStringList& pieces) const
{
    if (pieces.isEmpty()) {
        return m_rootID;
    }
    return {m_rootID.rawValue + u'/' + pieces.join(u'/')};
}

// The id extends the parent's id exactly as the caller spelt it, so the new node fits under the
// node the caller already holds.
FileSystemNode LocalFileSystemService::makeNode(bool isFolder, const FileSystemNodeID& parent,
                                                const QString& name) const
{
    const FileSystemNodeKind kind = isFolder ? FileSystemNodeKind::folder : FileSystemNodeKind::file;
    return FileSystemNode({parent.rawValue + u'/' + name}, name, kind);
}

// Answers without touching the disk. The displayed name comes from the path, so it can differ from
// a root id given to the constructor.
QList<FileSystemNode> LocalFileSystemService::loadRoot() const
{
    return {FileSystemNode(m_rootID, lastPathComponent(m_workspacePath), FileSystemNodeKind::folder)};
}

// Drops heldCount; a caller that must know whether the listing was cut short needs
// loadChildListing.
QList<FileSystemNode> LocalFileSystemService::loadChildren(const FileSystemNodeID& id) const
{
    return loadChildListing(id).nodes;
}

// An id outside the root is an error here, unlike a folder that has vanished, which lists as
// empty.
FileSystemChildListing LocalFileSystemService::loadChildListing(const FileSystemNodeID& id) const
{
    const std::optional<QStringList> pieces = relativePieces(id);
    if (!pieces) {
        throw FileSystemError::itemNotFound(id);
    }
    return listChildren(nativePathOf(*pieces), id, pieces->join(u'/'));
}

// Reads the entries, drops ignored names, applies the ignore rules, sorts, and cuts to the limit
// last. The order matters: ignored entries must not use up the limit, and the cut has to fall on
// the sorted list.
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
    // readEntries is given the first descriptor, and this function does not use it again; the
    // duplicate serves the folder lookups below and is closed here on both the error path and the
    // normal one.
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
    qint64 pathCharacters = 0;
    for (const fileTreeSearch::DirectoryEntry& entry : entries) {
        const QString name = fileNameEncoding::decode(QByteArrayView(entry.name.data(), qsizetype(entry.name.size())));
        // Tested before the folder lookup, so names dropped here cost no further work.
        if (m_ignoredNames.contains(name)) {
            continue;
        }
        // Each entry's folder flag is read once, before sorting.
        const bool isFolder = fileTreeSearch::isFolderEntry(lookupFd, entry);
        // Adds up the lengths of the joined paths as a measure of the matching work: "src" and
        // "a.txt" count 3 + 1 + 5 = 9. At the workspace folder the separator is counted although
        // the joined path has none.
        pathCharacters += relativePath.size() + 1 + name.size();
        listed.push_back({name, isFolder, isPlainStandardOrderText(name)});
    }
    if (lookupFd >= 0) {
        ::close(lookupFd);
    }
    // Without rules the joined paths are not built at all.
    if (!ignore->rules().isEmpty()) {
        std::vector<std::pair<QString, bool>> paths;
        paths.reserve(listed.size());
        for (const Listed& item : listed) {
            paths.emplace_back(joinRelative(relativePath, item.name), item.isFolder);
        }
        const std::vector<bool> ignored = ignoredEntries(relativePath, paths, pathCharacters, ignore);
        size_t at = 0;
        // The verdicts have no names, just positions in the order of `listed`, so nothing may be
        // added, removed or sorted between building `paths` and this line. The counter is captured
        // by reference so that copies of the predicate share it.
        std::erase_if(listed, [&](const Listed&) { return ignored[at++]; });
    }
    // Folders come before files whatever their names: the folder "z" precedes the file "a". The
    // cheaper comparison is used only if both names are plain; one that is not sends the pair to
    // the collator.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.isFolder != b.isFolder) {
            return a.isFolder;
        }
        return (a.plainName && b.plainName ? comparePlainStandardOrder(a.name, b.name)
                                           : localizedStandardCompare(a.name, b.name))
            < 0;
    });
    FileSystemChildListing listing;
    // Taken before the cut, so a caller can see that entries were left out: with 5000 entries and
    // a limit of 1000, heldCount is 5000 and nodes holds the first 1000. As folders sort first,
    // files are the first to be dropped.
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

// Prepares the query and hands the walk to fileTreeSearch. The trimmed text is a view into
// query.text, which outlives its use here.
FileSystemSearchOutcome LocalFileSystemService::searchOutcome(const FileSystemSearchQuery& query) const
{
    const QStringView trimmed = textTrimming::trimWhitespaceAndNewlines(query.text);
    // Counted after trimming and in visible characters, so " a " has one and gives an empty
    // outcome without the disk being read.
    if (characterCount(trimmed) < 2) {
        return {};
    }
    const fileContentSearch::Needle needle = fileContentSearch::makeNeedle(trimmed, query.isCaseSensitive);
    // The search takes these names as bytes, so they are encoded once here rather than for each
    // entry it meets.
    QSet<QByteArray> ignoredNames;
    for (const QString& name : m_ignoredNames) {
        ignoredNames.insert(fileNameEncoding::encode(name));
    }
    const std::shared_ptr<const GitIgnoreMatcher> ignore = ignoreRules();
    return fileTreeSearch::search(m_nativeWorkspacePath, ignoredNames, *ignore, m_maxSearchFiles,
                                  kMaxSearchResults, needle);
}

// The parent must already exist: a missing folder on the way is a FileOperationError here, while
// createFolder makes it.
FileSystemNode LocalFileSystemService::createFile(const FileSystemCreateRequest& request) const
{
    const QString name = validatedName(request.name);
    const std::optional<QStringList> parent = relativePieces(request.parent);
    if (!parent) {
        throw FileSystemError::parentNotFound(request.parent);
    }
    const OpenFolder folder = openFolderInside(*parent, request.parent);
    const QByteArray nativeName = fileNameEncoding::encode(name);
    fileOperations::createEmptyFileAt(folder.fd(), nativeName, folder.pathOf(nativeName)); // an existing item is left as it is
    // The kind is read back from the disk because the name may belong to a folder that was there
    // before; the node then says folder, not file.
    return makeNode(fileOperations::isDirectoryAt(folder.fd(), nativeName), request.parent, name);
}

// With the parent "root/a/b" and the name "c", missing "a" and "b" are made first by the walk,
// then "c" inside them. If a later step throws, folders already made stay.
FileSystemNode LocalFileSystemService::createFolder(const FileSystemCreateRequest& request) const
{
    const QString name = validatedName(request.name);
    const std::optional<QStringList> parent = relativePieces(request.parent);
    if (!parent) {
        throw FileSystemError::parentNotFound(request.parent);
    }
    const OpenFolder folder = openFolderInside(*parent, request.parent, true); // missing folders above are made
    const QByteArray nativeName = fileNameEncoding::encode(name);
    fileOperations::createFolderAt(folder.fd(), nativeName, folder.pathOf(nativeName));
    return makeNode(fileOperations::isDirectoryAt(folder.fd(), nativeName), request.parent, name);
}

// Renames inside the item's own folder; the new name cannot hold a slash, so this never moves an
// item elsewhere. The returned id carries the trimmed name.
FileSystemNodeID LocalFileSystemService::rename(const FileSystemRenameRequest& request) const
{
    const QString name = validatedName(request.name);
    std::optional<QStringList> pieces = relativePieces(request.id);
    if (!pieces) {
        throw FileSystemError::itemNotFound(request.id);
    }
    if (pieces->isEmpty()) {
        // The workspace folder itself, renamed beside itself under the name it is known by: only while
        // that name still leads to the folder taken.
        openFolderInside({}, request.id);
        const QByteArray from = nativePathOf(*pieces);
        // "/home/ws" gives "/home". For "/ws" the last slash is at 0, and the minimum of 1 keeps
        // "/" rather than an empty path.
        const QByteArray parent = from.left(std::max<qsizetype>(from.lastIndexOf('/'), 1));
        const QByteArray to = (parent.endsWith('/') ? parent : parent + '/') + fileNameEncoding::encode(name);
        fileOperations::moveItem(from, to);
        return {m_rootID.rawValue + u'/' + name};
    }
    // Taking the last name off leaves the pieces of the parent, which is what gets opened next;
    // the new name is appended to them at the end to form the new id.
    const QByteArray fromName = fileNameEncoding::encode(pieces->takeLast());
    const OpenFolder folder = openFolderInside(*pieces, request.id);
    const QByteArray toName = fileNameEncoding::encode(name);
    fileOperations::moveItemAt(folder.fd(), fromName, folder.fd(), toName, folder.pathOf(fromName),
                               folder.pathOf(toName));
    pieces->append(name);
    return nodeIDForPieces(*pieces);
}

// Only the folders above the item are checked. The item itself is not looked up, so a path is
// returned even when nothing bears that name.
QByteArray LocalFileSystemService::checkedPathForChange(const FileSystemNodeID& id) const
{
    std::optional<QStringList> pieces = relativePieces(id);
    if (!pieces || pieces->isEmpty()) {
        throw FileSystemError::itemNotFound(id);
    }
    const QByteArray name = fileNameEncoding::encode(pieces->takeLast());
    return openFolderInside(*pieces, id).pathOf(name);
}

// Plans first and removes afterwards, so one foreign id in the set stops the call before anything
// is gone. Once removing has begun, an exception leaves the items already removed as they are.
void LocalFileSystemService::deleteItems(const std::set<FileSystemNodeID>& ids) const
{
    struct Planned {
        QByteArray path; // as spelt below the workspace folder, for the order
        QStringList pieces;
        FileSystemNodeID id;
    };
    std::vector<Planned> plan;
    for (const FileSystemNodeID& id : ids) {
        const std::optional<QStringList> pieces = relativePieces(id);
        if (!pieces) {
            throw FileSystemError::itemNotFound(id);
        }
        plan.push_back({nativePathOf(*pieces), *pieces, id});
    }
    // Deepest first: an item inside a folder of the same set goes before that folder.
    std::sort(plan.begin(), plan.end(), [](const Planned& a, const Planned& b) { return a.path > b.path; });
    // Two ids can spell one item, as "root/a" and "root//a" do; the second removal would find
    // nothing. Equal paths are neighbours after the sort, which std::unique needs.
    plan.erase(std::unique(plan.begin(), plan.end(), [](const Planned& a, const Planned& b) { return a.path == b.path; }),
               plan.end());
    // The folder is opened afresh for each item, so the workspace check is repeated right before
    // each removal.
    for (Planned& item : plan) {
        // The workspace path is a prefix of the other paths and so sorts last: the root is reached
        // after the items inside it are gone.
        if (item.pieces.isEmpty()) {
            // The workspace folder itself, by its name, while that name still leads to it.
            openFolderInside({}, item.id);
            fileOperations::removeItem(item.path);
            continue;
        }
        const QByteArray name = fileNameEncoding::encode(item.pieces.takeLast());
        const OpenFolder folder = openFolderInside(item.pieces, item.id);
        fileOperations::removeItemAt(folder.fd(), name, folder.pathOf(name));
    }
}

// Checks the destination and all ids against each other as text, then moves the items one by one.
// An exception during the second part leaves earlier items at their new place, and no list of them
// is returned.
QList<FileSystemNodeID> LocalFileSystemService::move(const FileSystemMoveRequest& request) const
{
    const std::optional<QStringList> destination = relativePieces(request.destination);
    if (!destination) {
        throw FileSystemError::parentNotFound(request.destination);
    }
    const QByteArray destinationPath = nativePathOf(*destination);

    struct Planned {
        QStringList pieces;
        QString name;
        FileSystemNodeID id;
    };
    std::vector<Planned> plan;
    for (const FileSystemNodeID& id : request.ids) {
        const std::optional<QStringList> pieces = relativePieces(id);
        if (!pieces) {
            throw FileSystemError::itemNotFound(id);
        }
        const QByteArray from = nativePathOf(*pieces);
        // The added slash keeps siblings apart: moving "/w/src" into "/w/src2" is allowed, into
        // "/w/src/ui" it is not. Without it, "/w/src2" would count as lying inside "/w/src".
        if (destinationPath == from || destinationPath.startsWith(from.endsWith('/') ? from : from + '/')) {
            throw FileSystemError::cannotMoveIntoSelf();
        }
        // last() needs a non-empty list. The root's id, the one with no pieces, cannot get here,
        // as every destination lies in the workspace folder and the test above has thrown.
        plan.push_back({*pieces, pieces->last(), id});
    }

    QList<FileSystemNodeID> moved;
    for (Planned& item : plan) {
        // Opened again for each item, so a destination replaced by a link between two moves is
        // noticed before the next one.
        const OpenFolder target = openFolderInside(*destination, request.destination);
        const QByteArray fromName = fileNameEncoding::encode(item.pieces.takeLast());
        const OpenFolder source = openFolderInside(item.pieces, item.id);
        const QByteArray toName = fileNameEncoding::encode(item.name);
        // Both folders are named by open descriptors, so the move works in the folders just
        // checked even if one of them is renamed meanwhile; the two paths are passed along beside
        // them.
        fileOperations::moveItemAt(source.fd(), fromName, target.fd(), toName, source.pathOf(fromName),
                                   target.pathOf(toName));
        // For the destination "root/docs" and the item "root/src/a.txt" this gives
        // "root/docs/a.txt"; the ids come back in the order the request held them.
        moved.append(nodeIDForPieces(*destination + QStringList{item.name}));
    }
    return moved;
}

} // namespace kestrova
