#pragma once

#include "FileSystemApplication/FileSystemService.h"
#include "FileSystemInfrastructure/GitIgnoreMatcher.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova {

// The file tree of one folder on the local disk. Fields are fixed at construction and every call
// reads the disk afresh, so one instance may be used from several threads at once.
//
// - Listing skips hidden entries (names beginning with "."), the `ignoredNames` and what the
//   folder's ".gitignore" ignores (read again by every call that uses it once the file changed); folders come first, then names in LocalizedStandardOrder; at most
//   `maxDirectoryItems` entries. A symbolic link is listed as a file and never walked into.
// - Search reads regular files with a searchable extension below 500,000 bytes, at most
//   `maxSearchFiles` of them, depth first with each folder's entries in byte order of their names,
//   and returns at most 120 matching lines. Lines end at LF; one CR before it is dropped.
//   searchOutcome tells when a search stopped at either limit with more left (see FileTreeSearch.h).
// - Node ids are the root id, then "/" and one name per level. A piece "." or ".." never maps to a
//   path, so no id reaches outside the workspace folder.
// - Rename and move never replace an existing item; delete never follows a symbolic link.
// - Every change (create, rename, move, delete) works in folders opened name by name from the
//   workspace folder, which must still be the folder the service was made for (the same device and
//   inode at the same real path, its name still leading there); a folder on the way that is now a
//   link is refused (FileSystemError::outsideWorkspace), so nothing is made or changed outside it.
class LocalFileSystemService final : public FileSystemService {
public:
    static constexpr qint64 kMaxSearchFileSize = 500000; // files of this size or more are not read
    static constexpr qsizetype kMaxSearchResults = 120;

    // ".build", ".git", ".swiftpm", "DerivedData", "node_modules", "xcuserdata".
    static const QSet<QString>& defaultIgnoredNames();
    // The lower-case extensions of the files a search reads.
    static const QStringList& searchableExtensions();

    // `workspaceURL` is a file URL; "." and ".." segments are removed, links are not resolved.
    // Without `rootID` the root id is the folder's last path component. The ".gitignore" directly
    // inside the folder is read when its rules are first needed; a missing or unreadable one gives no
    // rules.
    LocalFileSystemService(const QUrl& workspaceURL, std::optional<FileSystemNodeID> rootID,
                           QSet<QString> ignoredNames, qint64 maxDirectoryItems, qint64 maxSearchFiles);

    QUrl workspaceURL() const;
    const QString& workspacePath() const { return m_workspacePath; }
    const QSet<QString>& ignoredNames() const { return m_ignoredNames; }
    // The rules of the folder's ".gitignore" as the file is now: read again when its identity (inode,
    // size, modification and change times, presence) differs from the last reading. A file larger than
    // GitIgnoreMatcher::kMaxFileBytes gives no rules (see ignoreFileRefusal). On the thread named by
    // readIgnoreFileOffThisThread, the rules of the last reading are answered at once instead.
    std::shared_ptr<const GitIgnoreMatcher> ignoreRules() const;
    // From now on a reading of the ".gitignore" that a call on the calling thread (the interface's)
    // needs is made on a pool thread: the call answers with the rules read before (none before the
    // first reading), and `read` is called on that pool thread once the new rules are in, so that the
    // caller may look again (ignoreRulesGeneration then tells whether they changed). A folder listed on
    // that thread whose matching may take long is matched there too (see ignoredEntries), and `read`
    // called once its verdicts are in.
    void readIgnoreFileOffThisThread(std::function<void()> read) const;
    // Why the ".gitignore" there gives no rules as of the last reading: "<path> is larger than 1 MiB
    // (<size>)". Empty for a file read, or none.
    QString ignoreFileRefusal() const;
    // Checks the ".gitignore" as ignoreRules does and answers how many times its rules have changed
    // since construction, or verdicts made on the pool came in, so that a caller can tell it should
    // list again from its own last look.
    quint64 ignoreRulesGeneration() const;
    qint64 maxDirectoryItems() const { return m_maxDirectoryItems; }
    qint64 maxSearchFiles() const { return m_maxSearchFiles; }

    FileSystemNodeID rootID() const override { return m_rootID; }
    QList<FileSystemNode> loadRoot() const override;
    // An unreadable folder is an error (FileOperationError); a folder that no longer exists lists
    // as empty.
    QList<FileSystemNode> loadChildren(const FileSystemNodeID& id) const override;
    FileSystemChildListing loadChildListing(const FileSystemNodeID& id) const override;
    QList<FileSystemSearchResult> search(const FileSystemSearchQuery& query) const override;
    FileSystemSearchOutcome searchOutcome(const FileSystemSearchQuery& query) const override;
    std::optional<QUrl> url(const FileSystemNodeID& id) const override;
    // An existing item of that name is left untouched and returned; any other failure to create
    // the file is thrown.
    FileSystemNode createFile(const FileSystemCreateRequest& request) const override;
    FileSystemNode createFolder(const FileSystemCreateRequest& request) const override;
    FileSystemNodeID rename(const FileSystemRenameRequest& request) const override;
    // Every id is checked before anything is removed; items are then removed deepest first, so a
    // set holding a folder and something inside it succeeds.
    void deleteItems(const std::set<FileSystemNodeID>& ids) const override;
    // Every id is checked (itemNotFound, cannotMoveIntoSelf) before anything moves.
    QList<FileSystemNodeID> move(const FileSystemMoveRequest& request) const override;

    // The native path of a node (bytes, as the operating system names it), or nothing.
    std::optional<QByteArray> nativePath(const FileSystemNodeID& id) const;
    // For a caller that changes an item by its path (the desktop trash): the item's path below the
    // workspace folder's real path, checked now as the service's own changes are (thrown when its
    // folder does not lie in the workspace). The root itself is refused (itemNotFound).
    QByteArray checkedPathForChange(const FileSystemNodeID& id) const;

private:
    class OpenFolder;
    // The folder the pieces name, opened from the workspace folder one real folder at a time; throws
    // FileSystemError::outsideWorkspace when the workspace folder is no longer the one taken or a
    // piece is a link, `id` naming the item in the error. With `makeMissing`, a folder on the way that
    // is not there is made.
    OpenFolder openFolderInside(const QStringList& pieces, const FileSystemNodeID& id, bool makeMissing = false) const;
    // The names below the root that an id addresses, or nothing when it is not under the root.
    std::optional<QStringList> relativePieces(const FileSystemNodeID& id) const;
    QByteArray nativePathOf(const QStringList& pieces) const;
    FileSystemChildListing listChildren(const QByteArray& folder, const FileSystemNodeID& id,
                                       const QString& relativePath) const;
    // Which of a folder's entries (paths relative to the workspace folder, folder flags; `pathCharacters`
    // long in all) the rules ignore. On the interface's thread, rules that may take long over them are
    // matched on the pool: entries without a verdict yet count as not ignored meanwhile.
    std::vector<bool> ignoredEntries(const QString& folder, const std::vector<std::pair<QString, bool>>& paths,
                                     qint64 pathCharacters, const std::shared_ptr<const GitIgnoreMatcher>& ignore) const;
    FileSystemNode makeNode(bool isFolder, const FileSystemNodeID& parent, const QString& name) const;
    FileSystemNodeID nodeIDForPieces(const QStringList& pieces) const;

    QString m_workspacePath; // cleaned; invalid bytes of the native path escaped
    QByteArray m_nativeWorkspacePath;
    // The workspace folder as it was when the service was made: none when it was not a folder then.
    struct RootFolder {
        QByteArray realPath;
        quint64 device = 0;
        quint64 inode = 0;
    };
    std::optional<RootFolder> m_rootFolder;
    FileSystemNodeID m_rootID;
    QSet<QString> m_ignoredNames;
    struct IgnoreFile;
    static std::shared_ptr<IgnoreFile> newIgnoreFile();
    std::shared_ptr<IgnoreFile> m_ignoreFile; // shared by copies
    qint64 m_maxDirectoryItems;
    qint64 m_maxSearchFiles;
};

} // namespace kestrova
