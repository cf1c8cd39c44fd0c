/*
 * Carries out file operations on the items of a workspace tree and keeps that tree in step with
 * the disk. An operation changes the disk through m_fileSystemAdapter, and the folders concerned
 * are then read again, so the tree shows what is really there. Reading goes through listFolder,
 * which lists small folders at once and large ones on a pool thread; both ways end in
 * applyListing, which updates m_fileTreeStore. m_folderListings holds the pooled listings under
 * way, and m_rootsSignature tells a resumed coroutine whether the roots are still those it started
 * with. Newly read folders may bring in expanded sub-folders, so loadExpandedFolders follows a
 * relisting.
 */
#include "Kestrova/KestrovaWorkspacePanelModel.h"
#include "Kestrova/KestrovaPanelNotices.h"

#include "AppMessaging/TaskSupport.h"
#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/FileSystemError.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalFileSystemService.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"
#include "Kestrova/KestrovaDesktopTrash.h"
#include "ProcessInfrastructure/DesktopOpener.h"
#include "WorkspacePanelDomain/WorkspacePanelTreeService.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <exception>
#include <utility>

#include <sys/stat.h>

// The Files side of the panel model: file operations, loading folders, and following the folders on
// disk whoever changes them.

namespace kestrova {

namespace {

// Large folders are listed here: reading and sorting hundreds of thousands of entries takes seconds.
QThreadPool& folderListingPool()
{
    static QThreadPool pool;
    // The initializer of a function-local static runs once, even with several threads calling, so
    // the limit is set before the pool is first handed out. With two threads, a third large folder
    // waits in the queue.
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// Searches depth first, a folder before its children, and does not look inside collapsed folders.
// With "r/a" and "r/a/b" both expanded and nothing read, it gives "r/a"; "r/a/b" can only turn up
// after "r/a" has been listed and has children.
std::optional<WorkspacePanelItemID> firstUnreadExpandedFolder(const QList<WorkspacePanelItem>& items,
                                                              const WorkspacePanelItemIDSet& expanded,
                                                              const QSet<QString>& tried)
{
    for (const WorkspacePanelItem& item : items) {
        if (!item.isFolder() || !expanded.contains(item.id)) {
            continue;
        }
        // A folder can still be unread after an attempt, for instance while it is listed on the
        // pool. Without `tried` the caller's loop would be given the same folder again without
        // end.
        if (item.folderLoadState == WorkspacePanelFolderLoadState::notLoaded && !tried.contains(item.id.rawValue)) {
            return item.id;
        }
        if (std::optional<WorkspacePanelItemID> below = firstUnreadExpandedFolder(item.children, expanded, tried)) {
            return below;
        }
    }
    return std::nullopt;
}

// Every loaded folder, parents before their children, with whether it is shown open.
void collectLoadedFolders(const QList<WorkspacePanelItem>& items, const WorkspacePanelItemIDSet& expanded,
                          bool parentShown, QList<std::pair<WorkspacePanelItemID, bool>>& folders)
{
    for (const WorkspacePanelItem& item : items) {
        if (!item.isFolder() || item.folderLoadState != WorkspacePanelFolderLoadState::loaded) {
            continue;
        }
        // An expanded folder inside a collapsed one is not visible: with "r/a" collapsed and
        // "r/a/b" expanded, both are recorded as not shown.
        const bool shown = parentShown && expanded.contains(item.id);
        folders.append({item.id, shown});
        collectLoadedFolders(item.children, expanded, shown, folders);
    }
}

// The id an item moved into `destination` has there.
WorkspacePanelItemID movedID(const WorkspacePanelItemID& id, const WorkspacePanelItemID& destination)
{
    // Keeps the last part of the id with its slash: "r/a/x.txt" moved into "r/b" gives "/x.txt"
    // and so "r/b/x.txt".
    return WorkspacePanelItemID{destination.rawValue + id.rawValue.mid(id.rawValue.lastIndexOf(QLatin1Char('/')))};
}

} // namespace

void KestrovaWorkspacePanelModel::revealItem(const WorkspacePanelItemID& id)
{
    const std::optional<QUrl> url = m_fileSystemAdapter.url(id);
    if (!url || !url->isLocalFile()) {
        return;
    }
    // The folder holding the item, so that the file manager shows the item among its neighbours; the
    // item itself is never opened from here.
    const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(*url);
    if (!path) {
        return;
    }
    // Opened by the desktop's opener the search path's judgment passes, or not at all, saying why:
    // judged on a pool thread.
    QFuture<std::optional<std::string>> answer =
        QtConcurrent::run([opening = desktopopener::opening(path->appending(u"..").fileURL().toEncoded().toStdString())] {
            return desktopopener::open(opening);
        });
    // Passing `this` as context runs the continuation in the model's thread, where posting a
    // notice belongs, and drops it if the model is destroyed first. Letting go of the returned
    // future does not cancel it.
    [[maybe_unused]] QFuture<void> told = answer.then(this, [this](std::optional<std::string> problem) {
        if (problem) {
            KestrovaPanelNotices::of(this)->post(KestrovaPanelNotices::notRevealedNotice(QString::fromStdString(*problem)));
        }
    });
}

QUrl KestrovaWorkspacePanelModel::terminalDirectory(const QUrl& url)
{
    const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(url);
    const localpathaccess::Kind kind = path ? localpathaccess::kind(*path) : localpathaccess::Kind::missing;
    const bool isFolder = kind != localpathaccess::Kind::missing ? kind == localpathaccess::Kind::directory
                                                                 : url.path().endsWith(QLatin1Char('/'));
    return isFolder ? url : url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

void KestrovaWorkspacePanelModel::copyPath(const WorkspacePanelItemID& id)
{
    const std::optional<QUrl> url = m_fileSystemAdapter.url(id);
    if (!url) {
        return;
    }
    const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(*url);
    if (!path) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    const QByteArray& bytes = path->bytes();
    // Only names that are valid UTF-8 go out as plain text, since only those come back from the
    // clipboard as the same bytes.
    if (fileNameEncoding::isValidUtf8(bytes.constData(), std::size_t(bytes.size()))) {
        clipboard->setText(path->text());
        return;
    }
    // Text on the clipboard is UTF-8 and cannot hold these bytes: the file's URL carries them exactly
    // (a paste into a pane quotes them for its shell), and the text shows them as visible escapes,
    // which name no other file.
    auto* data = new QMimeData;
    data->setUrls({path->fileURL()});
    data->setText(fileNameDisplay::visibleText(path->text()));
    // The clipboard takes ownership of `data`, so it must not be deleted here.
    clipboard->setMimeData(data);
}

void KestrovaWorkspacePanelModel::loadChildren(const WorkspacePanelItemID& id)
{
    relistFolder(id);
    loadExpandedFolders();
}

// Works from the top down until no expanded folder is left unread. A folder listed at once may
// bring in further expanded folders, which the next pass finds, so the state is fetched anew each
// time round.
void KestrovaWorkspacePanelModel::loadExpandedFolders()
{
    QSet<QString> tried;
    while (true) {
        const WorkspacePanelState& state = m_fileTreeStore->state();
        const std::optional<WorkspacePanelItemID> next =
            firstUnreadExpandedFolder(state.rootItems, state.expandedIDs, tried);
        if (!next) {
            return;
        }
        // Marked before listing and whatever the outcome, so each folder is tried at most once per
        // call and the loop ends.
        tried.insert(next->rawValue);
        // One being listed on the pool comes in by itself (and its sub-folders after it).
        if (!m_folderListings.contains(next->rawValue)) {
            listFolder(*next, false);
        }
    }
}

void KestrovaWorkspacePanelModel::relistFolder(const WorkspacePanelItemID& id)
{
    // Watched before it is read: a change made between the two is not missed.
    if (const Root* root = rootOwning(id)) {
        if (const std::optional<QByteArray> path = root->fileSystem->nativePath(FileSystemNodeID{id.rawValue})) {
            const QString decoded = fileNameEncoding::decode(*path);
            // Maps the watcher's path back to the tree's id; foldersChangedOnDisk looks folders up
            // by this same decoded form.
            m_watchedFolderIDs.insert(decoded, id);
            m_folderWatcher->addFolder(decoded);
        }
    }
    listFolder(id, true);
}

// Returns true when the children are already in the tree, false when a pooled listing will deliver
// them later. At most one pooled listing is registered per folder; further requests are folded
// into it.
bool KestrovaWorkspacePanelModel::listFolder(const WorkspacePanelItemID& id, bool refresh)
{
    if (const auto running = m_folderListings.find(id.rawValue); running != m_folderListings.end()) {
        // The listing under way may have read the folder before this change: it is listed again after.
        running->again = true;
        // A refresh once asked for is not lost: a first load (false) joined by a change on disk
        // (true) is applied as a refresh.
        running->refresh = running->refresh || refresh;
        return false;
    }
    const Root* root = rootOwning(id);
    const std::optional<QByteArray> path = root ? root->fileSystem->nativePath(FileSystemNodeID{id.rawValue}) : std::nullopt;
    struct stat status {};
    // For a directory, st_size is the size of the directory itself, not of the files in it, so it
    // hints at the number of entries without reading them. A folder exactly at the limit is still
    // listed here, and so is one that has no path or cannot be examined, which leaves the outcome
    // to the adapter.
    if (!path || ::stat(path->constData(), &status) != 0 || !S_ISDIR(status.st_mode)
        || qint64(status.st_size) <= kMostFolderBytesListedHere) {
        applyListing(id, refresh, m_fileSystemAdapter.loadChildListing(id));
        return true;
    }
    const quint64 ticket = ++m_folderListingTicket;
    // Registered before the work starts: the coroutine looks for this entry when it resumes, and
    // loadExpandedFolders and isListingAbove rely on it meanwhile.
    m_folderListings.insert(id.rawValue, FolderListing{ticket, false, refresh});
    startDetached(listFolderOffThread(m_fileSystemAdapter, id, ticket, m_rootsSignature),
                  QStringLiteral("workspace panel folder listing"));
    return false;
}

// The parameters are taken by value because the coroutine outlives the call in listFolder;
// references to the caller's variables would dangle after the first suspension. The worker uses
// its own adapter and id and does not touch the model.
QCoro::Task<void> KestrovaWorkspacePanelModel::listFolderOffThread(WorkspacePanelMultiRootFileSystemAdapter adapter,
                                                                   WorkspacePanelItemID id, quint64 ticket,
                                                                   QString signature)
{
    QPointer<KestrovaWorkspacePanelModel> self(this);
    QFuture<WorkspacePanelFileSystemAdapter::ChildListing> future = QtConcurrent::run(
        &folderListingPool(), [adapter = std::move(adapter), id] { return adapter.loadChildListing(id); });
    WorkspacePanelFileSystemAdapter::ChildListing listing = co_await future;
    // The model may have been destroyed during the wait, so this check comes before any member is
    // used.
    if (!self) {
        co_return;
    }
    const auto running = m_folderListings.constFind(id.rawValue);
    // The ticket tells this listing from a later one of the same folder. If number 4 was dropped
    // and number 5 started, 4 finds ticket 5 here and leaves that entry alone.
    if (running == m_folderListings.constEnd() || running->ticket != ticket) {
        co_return; // the roots changed meanwhile
    }
    // Copied first because erasing invalidates the iterator. The entry has to be gone before
    // listFolder is called below, or that call would only mark the finished listing to run again
    // and start nothing.
    const FolderListing done = *running;
    m_folderListings.erase(running);
    // The result is discarded when the roots differ or the folder has left the tree. A waiting
    // choice is still looked at, since this listing may have been the last one holding it back.
    if (signature != m_rootsSignature || !WorkspacePanelTreeService::findItem(id, m_fileTreeStore->state().rootItems)) {
        applyChoiceWaitingForListing();
        co_return;
    }
    applyListing(id, done.refresh, std::move(listing));
    // The result just applied may predate a change, but it is shown until the second listing
    // replaces it. The second is a refresh because the folder already has children.
    if (done.again) {
        listFolder(id, true);
    }
    loadExpandedFolders();
    applyChoiceWaitingForListing();
}

// True only for a folder strictly above the item. While "r/a" is being listed, "r/a/x" gives true,
// but "r/a" itself and "r/ab" give false; the slash test rules out the latter.
bool KestrovaWorkspacePanelModel::isListingAbove(const WorkspacePanelItemID& id) const
{
    for (auto listing = m_folderListings.cbegin(); listing != m_folderListings.cend(); ++listing) {
        const QString& folder = listing.key();
        if (id.rawValue.size() > folder.size() && id.rawValue.startsWith(folder) && id.rawValue.at(folder.size()) == u'/') {
            return true;
        }
    }
    return false;
}

// Selects the item now, or remembers it while a folder above it is still being listed and the item
// may not be in the tree yet. Only one choice can wait: a later call replaces an earlier one.
void KestrovaWorkspacePanelModel::chooseOnceListed(const WorkspacePanelItemID& id)
{
    if (!isListingAbove(id)) {
        m_choiceWaitingForListing.reset();
        m_fileTreeStore->select(id);
        return;
    }
    // The present selection is kept along with the id, so that applyChoiceWaitingForListing can
    // tell whether it was changed during the wait.
    m_choiceWaitingForListing = ChoiceWaitingForListing{id, m_fileTreeStore->state().selection.selectedIDs};
}

void KestrovaWorkspacePanelModel::applyChoiceWaitingForListing()
{
    if (!m_choiceWaitingForListing) {
        return;
    }
    if (m_fileTreeStore->state().selection.selectedIDs != m_choiceWaitingForListing->selectionThen) {
        m_choiceWaitingForListing.reset(); // the user chose meanwhile
        return;
    }
    // Another folder above is still being listed. The choice stays, and the end of that listing
    // calls this method again.
    if (isListingAbove(m_choiceWaitingForListing->id)) {
        return;
    }
    // Copied out because reset() destroys the stored id.
    const WorkspacePanelItemID id = m_choiceWaitingForListing->id;
    m_choiceWaitingForListing.reset();
    m_fileTreeStore->select(id);
}

void KestrovaWorkspacePanelModel::applyListing(const WorkspacePanelItemID& id, bool refresh,
                                               WorkspacePanelFileSystemAdapter::ChildListing listing)
{
    if (refresh) {
        m_fileTreeStore->setState(WorkspacePanelTreeService::refreshChildren(
            id, std::move(listing.items), m_fileTreeStore->state(), listing.heldCount));
    } else {
        m_fileTreeStore->applyChildren(id, std::move(listing.items), listing.heldCount);
    }
}

// The folders are gathered before the first relisting, since each one may replace the tree being
// walked. Parents come first, so a folder that vanished with its parent is already out of the tree
// when its turn comes.
void KestrovaWorkspacePanelModel::relistLoadedFolders()
{
    QList<std::pair<WorkspacePanelItemID, bool>> folders;
    collectLoadedFolders(m_fileTreeStore->state().rootItems, m_fileTreeStore->state().expandedIDs, true, folders);
    for (const auto& folder : folders) {
        // A folder that went with an earlier listing is no longer in the tree; listing it changes nothing.
        if (WorkspacePanelTreeService::findItem(folder.first, m_fileTreeStore->state().rootItems)) {
            relistFolder(folder.first);
        }
    }
    loadExpandedFolders();
}

// Expanding the ancestors only marks them open; those not yet read are listed by the second call,
// which is what brings the item into the tree.
void KestrovaWorkspacePanelModel::showItem(const WorkspacePanelItemID& id)
{
    m_fileTreeStore->setState(WorkspacePanelTreeService::expandAncestors(id, m_fileTreeStore->state()));
    loadExpandedFolders();
}

void KestrovaWorkspacePanelModel::scheduleFolderWatchUpdate()
{
    // While an update is pending, further calls add nothing, so a burst of changes leads to one
    // update.
    if (!m_folderWatchUpdate.isActive()) {
        m_folderWatchUpdate.start();
    }
}

void KestrovaWorkspacePanelModel::updateFolderWatches()
{
    QList<std::pair<WorkspacePanelItemID, bool>> folders;
    collectLoadedFolders(m_fileTreeStore->state().rootItems, m_fileTreeStore->state().expandedIDs, true, folders);
    // Shown folders first: they keep their watches when there are more folders than watches.
    std::stable_partition(folders.begin(), folders.end(), [](const auto& folder) { return folder.second; });
    QList<KestrovaFolderWatcher::Folder> watched;
    QHash<QString, WorkspacePanelItemID> ids;
    for (const auto& [id, shown] : folders) {
        const Root* root = rootOwning(id);
        if (!root) {
            continue;
        }
        const std::optional<QByteArray> path = root->fileSystem->nativePath(FileSystemNodeID{id.rawValue});
        if (!path) {
            continue;
        }
        const QString decoded = fileNameEncoding::decode(*path);
        ids.insert(decoded, id);
        watched.append({decoded, shown});
    }
    // Replaced as a whole, so folders no longer loaded drop out, and a late change reported for
    // one of them is skipped in foldersChangedOnDisk.
    m_watchedFolderIDs = std::move(ids);
    m_folderWatcher->setFolders(watched);
}

void KestrovaWorkspacePanelModel::watchIgnoreFiles()
{
    QStringList files;
    for (const Root& root : m_roots) {
        if (const std::optional<QByteArray> path = root.fileSystem->nativePath(FileSystemNodeID{root.descriptor.id().rawValue})) {
            files.append(fileNameEncoding::decode(*path + "/.gitignore"));
        }
    }
    // Whatever is watched now but belongs to none of the present roots is let go before the
    // current files are added.
    QStringList gone = m_ignoreFileWatcher->files();
    gone.removeIf([&](const QString& file) { return files.contains(file); });
    m_ignoreFileWatcher->removePaths(gone);
    // A file not there yet, or replaced by a rename, is taken up again after its folder's next change.
    m_ignoreFileWatcher->addPaths(files);
}

// Returns whether the rules of any root changed since the last call; in that case the loaded
// folders have already been relisted here, and the caller need not do it.
bool KestrovaWorkspacePanelModel::checkIgnoreRules()
{
    bool changed = false;
    for (const Root& root : m_roots) {
        const quint64 generation = root.fileSystem->ignoreRulesGeneration();
        quint64& seen = m_ignoreGenerations[root.descriptor.id().rawValue];
        // The loop does not stop at the first change: each root's generation must be stored, or
        // the next call would report the others as changed again.
        changed = changed || generation != seen;
        seen = generation;
        // An ignore file too large to read is as if absent: said once for each time it is found so.
        const QString refusal = root.fileSystem->ignoreFileRefusal();
        QString& told = m_ignoreRefusalsTold[root.descriptor.id().rawValue];
        if (!refusal.isEmpty() && refusal != told) {
            KestrovaPanelNotices::of(this)->post(KestrovaPanelNotices::ignoreFileRefusedNotice(refusal));
        }
        // Stored even when empty, which arms the notice again. Successive refusals "x", "x", "",
        // "x" post at the first and the fourth.
        told = refusal;
    }
    // Done even when no rule changed, because a file that has just appeared or been replaced needs
    // its watch back.
    watchIgnoreFiles();
    if (changed) {
        relistLoadedFolders();
    }
    return changed;
}

void KestrovaWorkspacePanelModel::foldersChangedOnDisk(const QStringList& paths)
{
    // An ignore file created, removed or renamed into place changes its root folder.
    if (checkIgnoreRules()) {
        followGitChange();
        return;
    }
    bool relisted = false;
    for (const QString& path : paths) {
        const auto id = m_watchedFolderIDs.constFind(path);
        // A report can arrive for a folder that has since left the map or the tree; it is passed
        // over.
        if (id == m_watchedFolderIDs.constEnd() || !WorkspacePanelTreeService::findItem(*id, m_fileTreeStore->state().rootItems)) {
            continue;
        }
        relistFolder(*id);
        relisted = true;
    }
    if (relisted) {
        loadExpandedFolders();
    }
    followGitChange();
}

// On failure the tree is left as it was, and only a target outside the workspace is reported to
// the user.
void KestrovaWorkspacePanelModel::createItem(const WorkspacePanelItemID& parent, const QString& name, bool folder)
{
    WorkspacePanelItem created;
    try {
        created = folder ? m_fileSystemAdapter.createFolder(parent, name) : m_fileSystemAdapter.createFile(parent, name);
    } catch (const FileSystemError& error) {
        noteOutsideWorkspace(error, {displayPath(parent) + u'/' + name});
        return;
    } catch (const std::exception&) {
        return;
    }
    // The order matters: the parent is read so that the new item is in the tree, then its
    // ancestors are opened, then it is selected. If the parent is large and still being listed,
    // chooseOnceListed holds the selection back.
    relistFolder(parent);
    m_fileTreeStore->setState(WorkspacePanelTreeService::expandAncestors(created.id, m_fileTreeStore->state()));
    loadExpandedFolders();
    chooseOnceListed(created.id);
    refreshGit();
}

void KestrovaWorkspacePanelModel::renameItem(const WorkspacePanelItemID& id, const QString& name)
{
    std::optional<WorkspacePanelItemID> renamed;
    // Taken before the rename, while the id still names the item; itemMovedHandler needs the old
    // place as well as the new.
    const std::optional<QUrl> from = m_fileSystemAdapter.url(id);
    try {
        renamed = m_fileSystemAdapter.rename(id, name);
    } catch (const FileSystemError& error) {
        noteOutsideWorkspace(error, {displayPath(id)});
    } catch (const std::exception&) {
    }
    if (renamed) {
        // Carried over before the relisting below, which takes the old id out of the tree.
        m_fileTreeStore->setState(WorkspacePanelTreeService::carryOver(id, *renamed, m_fileTreeStore->state()));
        // What is open at the old place follows the item.
        if (const std::optional<QUrl> to = m_fileSystemAdapter.url(*renamed); from && to && itemMovedHandler) {
            itemMovedHandler(*from, *to);
        }
    }
    // Runs after a failed rename too, so the tree shows the disk as it is.
    relistLoadedFolders();
    if (renamed) {
        showItem(*renamed);
        chooseOnceListed(*renamed);
    }
    refreshGit();
}

void KestrovaWorkspacePanelModel::moveItems(const WorkspacePanelItemIDSet& ids, const WorkspacePanelItemID& destination)
{
    QList<WorkspacePanelItemID> moved;
    // The old URLs are collected before anything moves, for itemMovedHandler.
    QHash<WorkspacePanelItemID, QUrl> sources;
    for (const WorkspacePanelItemID& id : ids) {
        if (const std::optional<QUrl> url = m_fileSystemAdapter.url(id)) {
            sources.insert(id, *url);
        }
    }
    try {
        // If this throws, `moved` stays empty: nothing is carried over or selected, but the
        // relisting below still shows whatever did move.
        moved = m_fileSystemAdapter.move(ids, destination);
    } catch (const FileSystemError& error) {
        QStringList names;
        for (const WorkspacePanelItemID& id : ids) {
            names.append(displayPath(id));
        }
        noteOutsideWorkspace(error, names);
    } catch (const std::exception&) {
    }
    // Folders open before the move stay open at their new place, and what is open there follows.
    for (const WorkspacePanelItemID& id : ids) {
        const WorkspacePanelItemID there = movedID(id, destination);
        // Only items reported at their expected new id are followed. With "r/a/x" moved into
        // "r/b", "r/b/x" must be in the list.
        if (moved.contains(there)) {
            m_fileTreeStore->setState(WorkspacePanelTreeService::carryOver(id, there, m_fileTreeStore->state()));
            const std::optional<QUrl> to = m_fileSystemAdapter.url(there);
            if (sources.contains(id) && to && itemMovedHandler) {
                itemMovedHandler(sources.value(id), *to);
            }
        }
    }
    relistLoadedFolders();
    for (const WorkspacePanelItemID& id : moved) {
        showItem(id);
        chooseOnceListed(id);
    }
    refreshGit();
}

void KestrovaWorkspacePanelModel::noteOutsideWorkspace(const FileSystemError& error, const QStringList& names)
{
    if (error.errorCase() == FileSystemError::Case::outsideWorkspace) {
        KestrovaPanelNotices::of(this)->post(KestrovaPanelNotices::outsideWorkspaceNotice(names));
    }
}

// Finds the first root whose id equals the given one or is followed in it by a slash, so "r/a"
// owns "r/a/x" but not "r/ab". The pointer leads into m_roots and is valid only until that list
// changes; do not keep it across a co_await.
const KestrovaWorkspacePanelModel::Root* KestrovaWorkspacePanelModel::rootOwning(const WorkspacePanelItemID& id) const
{
    for (const Root& root : m_roots) {
        const QString& rootID = root.descriptor.id().rawValue;
        if (id.rawValue == rootID
            || (id.rawValue.startsWith(rootID) && id.rawValue.size() > rootID.size()
                && id.rawValue.at(rootID.size()) == QLatin1Char('/'))) {
            return &root;
        }
    }
    return nullptr;
}

QString KestrovaWorkspacePanelModel::displayPath(const WorkspacePanelItemID& id) const
{
    const Root* root = rootOwning(id);
    if (!root) {
        return id.rawValue;
    }
    // Swaps the root's id for its display name: with root "r1" shown as "Docs", "r1/a/b.txt"
    // becomes "Docs/a/b.txt".
    return root->descriptor.displayName() + id.rawValue.mid(root->descriptor.id().rawValue.size());
}

// Tries the trash first for each item, then asks once about all those the trash refused and
// deletes them for good only if confirmed. The ids are taken by value because the coroutine may be
// suspended while the question is open.
QCoro::Task<void> KestrovaWorkspacePanelModel::deleteItems(WorkspacePanelItemIDSet ids)
{
    QPointer<KestrovaWorkspacePanelModel> self(this);
    const QString signature = m_rootsSignature;

    // Root folders are never deleted, and ids of no root name nothing.
    WorkspacePanelItemIDSet refused;
    QStringList refusedNames;
    QStringList trashedNames;
    QStringList outsideNames;
    for (const WorkspacePanelItemID& id : ids) {
        const Root* root = rootOwning(id);
        if (!root || id == root->descriptor.id()) {
            continue;
        }
        // The trash moves the item by its path: the path by real folders, checked as the tree's own
        // changes are, so an item whose folder became a link out is not taken from where it leads.
        std::optional<QByteArray> path;
        try {
            path = root->fileSystem->checkedPathForChange(FileSystemNodeID{id.rawValue});
        } catch (const FileSystemError& error) {
            if (error.errorCase() == FileSystemError::Case::outsideWorkspace) {
                outsideNames.append(displayPath(id));
            }
            continue;
        } catch (const std::exception&) {
            continue;
        }
        // Only refused items go on to the question. A missing item gets no notice; the relisting
        // below takes care of the tree.
        switch (KestrovaDesktopTrash::moveToTrash(*path)) {
        case KestrovaDesktopTrash::Outcome::refused:
            refused.insert(id);
            refusedNames.append(displayPath(id));
            break;
        case KestrovaDesktopTrash::Outcome::trashed:
            trashedNames.append(displayPath(id));
            break;
        case KestrovaDesktopTrash::Outcome::missing:
            break;
        }
    }
    // Done before the question, so the trashed items are gone from the tree while the user
    // decides.
    relistLoadedFolders();
    refreshGit();
    if (!trashedNames.isEmpty()) {
        KestrovaPanelNotices::of(this)->post(KestrovaPanelNotices::trashedNotice(trashedNames));
    }
    if (!outsideNames.isEmpty()) {
        KestrovaPanelNotices::of(this)->post(KestrovaPanelNotices::outsideWorkspaceNotice(outsideNames));
    }
    // With no confirmation handler set, refused items stay on disk.
    if (refused.empty() || !m_permanentDeleteConfirmation) {
        co_return;
    }

    // The copy lives in the coroutine's frame, so the callable outlasts the wait even if the model
    // is destroyed or its handler replaced.
    PermanentDeleteConfirmation confirmation = m_permanentDeleteConfirmation;
    QCoro::Task<bool> asking = confirmation(refusedNames);
    const bool confirmed = co_await std::move(asking);
    // Other roots mean other items may carry these ids now: delete nothing then.
    if (!self || !confirmed || m_rootsSignature != signature) {
        co_return;
    }
    bool deleted = true;
    try {
        m_fileSystemAdapter.deleteItems(refused);
    } catch (const FileSystemError& error) {
        noteOutsideWorkspace(error, refusedNames);
        deleted = false;
    } catch (const std::exception&) {
        deleted = false;
    }
    // Also done after a failure, since some of the items may be gone already; the notice of
    // deletion is posted only if the whole call succeeded.
    relistLoadedFolders();
    refreshGit();
    if (deleted) {
        KestrovaPanelNotices::of(this)->post(KestrovaPanelNotices::deletedNotice(refusedNames));
    }
}

} // namespace kestrova
