#include "GitInfrastructure/GitWorkTreeWatcher.h"

#include "FileSystemInfrastructure/LocalPathAccess.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kestrova {

namespace {

// What changes a folder's entries or a file's content; reads (opens, accesses) are not asked for, so
// git's own reads of the repository report nothing.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// Folders walked per hold of the lock: callers wait at most that long for one.
constexpr int kWalkBatch = 64;

enum class Area { workTree, gitFolder };

struct Walk {
    QByteArray path;
    Area area;
};

struct Repository {
    QByteArray workTree;
    GitWorkTreeWatcher::WakeUp wakeUp;
    std::deque<Walk> pending;
    bool needsGitFolders = true;
    quint64 gitFoldersAsked = 0; // counts each time its git folders are to be looked for again
    bool walked = false;
    bool refused = false;
    bool gitFolderRefused = false;
    bool remote = false;
    unsigned changes = 0;
    std::vector<int> descriptors;
};

struct Watch {
    quint64 repository = 0;
    QByteArray path;
    Area area = Area::workTree;
};

// File systems on which a change made by another machine raises no event here.
bool isRemoteFileSystem(const QByteArray& path)
{
    struct statfs status {};
    if (::statfs(path.constData(), &status) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(status.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x5346414FUL: // AFS
    case 0x6B414653UL: // kAFS
    case 0x73757245UL: // Coda
    case 0x01161970UL: // GFS2
    case 0x7461636FUL: // OCFS2
    case 0x0BD00BD0UL: // Lustre
        return true;
    default:
        return false;
    }
}

// The git folder of a work tree and, for a linked work tree, the common folder holding its refs.
std::vector<QByteArray> gitFoldersOf(const QByteArray& workTree)
{
    const QByteArray git = workTree + "/.git";
    struct stat status {};
    if (::lstat(git.constData(), &status) != 0) {
        return {};
    }
    if (S_ISDIR(status.st_mode)) {
        return {git};
    }
    if (!S_ISREG(status.st_mode)) {
        return {};
    }
    const QByteArray folder = gitNamedFolder(git, workTree, "gitdir: ");
    if (folder.isEmpty()) {
        return {};
    }
    std::vector<QByteArray> folders{folder};
    const QByteArray common = gitNamedFolder(folder + "/commondir", folder, "");
    if (!common.isEmpty()) {
        folders.push_back(common);
    }
    return folders;
}

bool skipped(const char* name, Area area)
{
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        return true;
    }
    // A nested repository's git folder is its own; the object store changes only with what the
    // refs, the index or HEAD then name.
    return area == Area::workTree ? std::strcmp(name, ".git") == 0 : std::strcmp(name, "objects") == 0;
}

int systemWatchLimit()
{
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (!file.open(QIODevice::ReadOnly)) {
        return 8192;
    }
    bool valid = false;
    const int limit = file.readAll().trimmed().toInt(&valid);
    return valid && limit > 0 ? limit : 8192;
}

} // namespace

QByteArray gitNamedFolder(const QByteArray& file, const QByteArray& base, const QByteArray& prefix)
{
    // Nothing put in the file's place (a FIFO, a device) can hold the caller up.
    const int descriptor = localpathaccess::openRegularFileForReading(file);
    if (descriptor < 0) {
        return {};
    }
    char buffer[4096];
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    ::close(descriptor);
    if (count <= 0) {
        return {};
    }
    QByteArray line(buffer, count);
    if (const qsizetype end = line.indexOf('\n'); end >= 0) {
        line.truncate(end);
    }
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    if (!line.startsWith(prefix) || line.size() == prefix.size()) {
        return {};
    }
    const QByteArray named = line.mid(prefix.size());
    return named.startsWith('/') ? named : base + '/' + named;
}

struct GitWorkTreeWatcher::State {
    mutable std::mutex mutex;
    int inotify = -1;
    int wake = -1;
    std::thread thread;
    bool stopping = false;
    quint64 nextID = 1;
    int maxWatches = defaultMaxWatches();
    std::map<quint64, Repository> repositories;
    std::unordered_map<int, std::vector<Watch>> watches;

    void run();
    void signal() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }
    void note(Repository& repository, unsigned bits)
    {
        const bool was = repository.changes != 0;
        repository.changes |= bits;
        if (!was && repository.changes != 0 && repository.wakeUp) {
            repository.wakeUp();
        }
    }
    bool hasPendingWalks() const
    {
        return std::any_of(repositories.cbegin(), repositories.cend(), [](const auto& entry) {
            return entry.second.needsGitFolders || !entry.second.pending.empty();
        });
    }
    void walkSome();
    void walkFolder(quint64 id, Repository& repository, const Walk& walk);
    void refuse(quint64 id, Repository& repository);
    void refuseWalk(quint64 id, Repository& repository, const Walk& walk);
    void readEvents();
    void dropWatch(int descriptor, quint64 id);
    void forgetDescriptor(int descriptor);
};

GitWorkTreeWatcher& GitWorkTreeWatcher::shared()
{
    static GitWorkTreeWatcher* watcher = new GitWorkTreeWatcher;
    return *watcher;
}

GitWorkTreeWatcher::GitWorkTreeWatcher()
    : m_state(std::make_unique<State>())
{
    m_state->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_state->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_state->inotify >= 0 && m_state->wake >= 0) {
        m_state->thread = std::thread([state = m_state.get()] { state->run(); });
    }
}

GitWorkTreeWatcher::~GitWorkTreeWatcher()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    if (m_state->thread.joinable()) {
        m_state->signal();
        m_state->thread.join();
    }
    if (m_state->inotify >= 0) {
        ::close(m_state->inotify);
    }
    if (m_state->wake >= 0) {
        ::close(m_state->wake);
    }
}

quint64 GitWorkTreeWatcher::watch(const QByteArray& workTree, WakeUp wakeUp)
{
    std::lock_guard lock(m_state->mutex);
    const quint64 id = m_state->nextID++;
    Repository& repository = m_state->repositories[id];
    repository.workTree = workTree;
    repository.wakeUp = std::move(wakeUp);
    if (m_state->inotify < 0 || m_state->wake < 0) {
        // No watching at all: never complete.
        repository.needsGitFolders = false;
        repository.walked = true;
        repository.refused = true;
        return id;
    }
    repository.pending.push_back({workTree, Area::workTree});
    m_state->signal();
    return id;
}

void GitWorkTreeWatcher::unwatch(quint64 id)
{
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->repositories.find(id);
    if (found == m_state->repositories.end()) {
        return;
    }
    for (const int descriptor : found->second.descriptors) {
        m_state->dropWatch(descriptor, id);
    }
    m_state->repositories.erase(found);
}

unsigned GitWorkTreeWatcher::takeChanges(quint64 id)
{
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->repositories.find(id);
    if (found == m_state->repositories.end()) {
        return 0;
    }
    return std::exchange(found->second.changes, 0u);
}

bool GitWorkTreeWatcher::isComplete(quint64 id) const
{
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->repositories.find(id);
    return found != m_state->repositories.end() && found->second.walked && !found->second.refused
        && !found->second.remote;
}

bool GitWorkTreeWatcher::isWalked(quint64 id) const
{
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->repositories.find(id);
    return found != m_state->repositories.end() && found->second.walked;
}

int GitWorkTreeWatcher::watchCount() const
{
    std::lock_guard lock(m_state->mutex);
    return static_cast<int>(m_state->watches.size());
}

void GitWorkTreeWatcher::setMaxWatches(int maxWatches)
{
    std::lock_guard lock(m_state->mutex);
    m_state->maxWatches = std::max(0, maxWatches);
}

int GitWorkTreeWatcher::defaultMaxWatches()
{
    // The rest stays for the user's other programs and this one's folder watches.
    return std::min(32768, systemWatchLimit() / 4);
}

void GitWorkTreeWatcher::State::run()
{
    struct GitFolders {
        quint64 id = 0;
        quint64 asked = 0;
        QByteArray workTree;
        bool remote = false;
        std::vector<QByteArray> folders;
    };
    for (;;) {
        bool walking = false;
        std::vector<GitFolders> found;
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                return;
            }
            walking = hasPendingWalks();
            for (const auto& [id, repository] : repositories) {
                if (repository.needsGitFolders) {
                    found.push_back({id, repository.gitFoldersAsked, repository.workTree, false, {}});
                }
            }
        }
        // What the ".git" file names is read, and the file system asked, without the lock that
        // callers on the main thread take: a project's files may be anything (a FIFO, a hung mount).
        for (GitFolders& repository : found) {
            repository.remote = isRemoteFileSystem(repository.workTree);
            repository.folders = gitFoldersOf(repository.workTree);
        }
        pollfd descriptors[2] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(descriptors, 2, walking ? 0 : -1) < 0 && errno != EINTR) {
            return;
        }
        if (descriptors[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake, &count, sizeof count);
        }
        std::lock_guard lock(mutex);
        if (stopping) {
            return;
        }
        for (GitFolders& answer : found) {
            const auto repository = repositories.find(answer.id);
            // Asked again meanwhile (its ".git" changed): the next turn reads it anew.
            if (repository == repositories.end() || !repository->second.needsGitFolders
                || repository->second.gitFoldersAsked != answer.asked) {
                continue;
            }
            repository->second.needsGitFolders = false;
            repository->second.remote = answer.remote;
            for (QByteArray& folder : answer.folders) {
                repository->second.pending.push_back({std::move(folder), Area::gitFolder});
            }
        }
        if (descriptors[0].revents & POLLIN) {
            readEvents();
        }
        walkSome();
    }
}

void GitWorkTreeWatcher::State::walkSome()
{
    int budget = kWalkBatch;
    for (auto& [id, repository] : repositories) {
        if (repository.needsGitFolders) {
            continue; // its git folders are not known yet: not walked until they are
        }
        while (budget > 0 && !repository.pending.empty()) {
            const Walk walk = std::move(repository.pending.front());
            repository.pending.pop_front();
            walkFolder(id, repository, walk);
            --budget;
        }
        if (repository.pending.empty() && !repository.walked) {
            repository.walked = true;
            // Whatever changed before its folder was watched was not seen.
            note(repository, GitWorkTreeWatcher::workTreeChanged);
        }
        if (budget == 0) {
            return;
        }
    }
}

void GitWorkTreeWatcher::State::refuse(quint64 id, Repository& repository)
{
    // The repository is scanned now and then instead: the watches of its work tree would tell it little
    // more and keep the bound from repositories that fit. Those of its git folder stay and are walked
    // on: they tell a commit, a checkout or a fetch at once.
    repository.refused = true;
    std::erase_if(repository.pending, [](const Walk& walk) { return walk.area == Area::workTree; });
    std::vector<int> kept;
    for (const int descriptor : repository.descriptors) {
        const auto found = watches.find(descriptor);
        const bool gitFolder = found != watches.end()
            && std::any_of(found->second.cbegin(), found->second.cend(), [id](const Watch& watch) {
                   return watch.repository == id && watch.area == Area::gitFolder;
               });
        if (gitFolder) {
            kept.push_back(descriptor);
        } else {
            dropWatch(descriptor, id);
        }
    }
    repository.descriptors = std::move(kept);
}

void GitWorkTreeWatcher::State::walkFolder(quint64 id, Repository& repository, const Walk& walk)
{
    if (repository.refused && (walk.area == Area::workTree || repository.gitFolderRefused)) {
        return;
    }
    const int descriptor = ::inotify_add_watch(inotify, walk.path.constData(), kMask);
    if (descriptor < 0) {
        if (errno == ENOSPC || errno == ENOMEM) {
            refuseWalk(id, repository, walk);
        }
        return; // gone meanwhile, not a folder, or not readable (by git either)
    }
    std::vector<Watch>& held = watches[descriptor];
    const auto mine = std::find_if(held.begin(), held.end(), [id](const Watch& watch) { return watch.repository == id; });
    if (mine != held.end()) {
        // The same folder again (moved, or walked again after lost events): known by its new path.
        mine->path = walk.path;
        mine->area = walk.area;
    } else {
        if (held.empty() && static_cast<int>(watches.size()) > maxWatches) {
            watches.erase(descriptor);
            ::inotify_rm_watch(inotify, descriptor);
            refuseWalk(id, repository, walk);
            return;
        }
        held.push_back({id, walk.path, walk.area});
        repository.descriptors.push_back(descriptor);
    }
    DIR* directory = ::opendir(walk.path.constData());
    if (directory == nullptr) {
        return;
    }
    const int folder = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        if (skipped(entry->d_name, walk.area)) {
            continue;
        }
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            isFolder = ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        if (isFolder) {
            repository.pending.push_back({walk.path + '/' + entry->d_name, walk.area});
        }
    }
    ::closedir(directory);
}

void GitWorkTreeWatcher::State::refuseWalk(quint64 id, Repository& repository, const Walk& walk)
{
    if (walk.area == Area::gitFolder && repository.refused) {
        // Not even the git folder fits: what it holds is read by polling.
        repository.gitFolderRefused = true;
        std::erase_if(repository.pending, [](const Walk& pending) { return pending.area == Area::gitFolder; });
        return;
    }
    refuse(id, repository);
    if (walk.area == Area::gitFolder) {
        // Retried with the room the work tree's watches have made.
        repository.pending.push_back(walk);
    }
}

void GitWorkTreeWatcher::State::dropWatch(int descriptor, quint64 id)
{
    const auto found = watches.find(descriptor);
    if (found == watches.end()) {
        return;
    }
    std::erase_if(found->second, [id](const Watch& watch) { return watch.repository == id; });
    if (found->second.empty()) {
        watches.erase(found);
        ::inotify_rm_watch(inotify, descriptor);
    }
}

void GitWorkTreeWatcher::State::forgetDescriptor(int descriptor)
{
    const auto found = watches.find(descriptor);
    if (found == watches.end()) {
        return;
    }
    for (const Watch& watch : found->second) {
        if (const auto repository = repositories.find(watch.repository); repository != repositories.end()) {
            std::erase(repository->second.descriptors, descriptor);
        }
    }
    watches.erase(found);
}

void GitWorkTreeWatcher::State::readEvents()
{
    int available = 0;
    if (::ioctl(inotify, FIONREAD, &available) != 0 || available <= 0) {
        available = 65536;
    }
    QByteArray buffer(std::max<int>(available, int(sizeof(inotify_event) + NAME_MAX + 1)), Qt::Uninitialized);
    const ssize_t length = ::read(inotify, buffer.data(), size_t(buffer.size()));
    if (length <= 0) {
        return;
    }
    for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= length;) {
        inotify_event event {};
        std::memcpy(&event, buffer.constData() + offset, sizeof(inotify_event));
        const char* name = buffer.constData() + offset + sizeof(inotify_event);
        const QByteArray entry = event.len > 0 ? QByteArray(name, qstrnlen(name, event.len)) : QByteArray();
        offset += ssize_t(sizeof(inotify_event)) + ssize_t(event.len);
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost, folders made meanwhile among them: everything changed and is walked
            // again (the folders watched already keep their watches).
            for (auto& [id, repository] : repositories) {
                if (!repository.refused) {
                    repository.pending.push_back({repository.workTree, Area::workTree});
                    repository.needsGitFolders = true;
                    ++repository.gitFoldersAsked;
                }
                note(repository, GitWorkTreeWatcher::workTreeChanged | GitWorkTreeWatcher::gitFolderChanged);
            }
            continue;
        }
        const auto found = watches.find(event.wd);
        if (found == watches.end()) {
            continue; // dropped by us while its events were queued
        }
        const std::vector<Watch> held = found->second;
        for (const Watch& watch : held) {
            const auto repository = repositories.find(watch.repository);
            if (repository == repositories.end()) {
                continue;
            }
            Repository& owner = repository->second;
            unsigned bits = watch.area == Area::workTree ? GitWorkTreeWatcher::workTreeChanged
                                                         : GitWorkTreeWatcher::gitFolderChanged;
            if (watch.area == Area::workTree && watch.path == owner.workTree && entry == ".git") {
                // The repository made, removed or replaced: its git folder is looked for again.
                owner.needsGitFolders = true;
                ++owner.gitFoldersAsked;
                bits |= GitWorkTreeWatcher::gitFolderChanged;
            }
            if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) && !entry.isEmpty()
                && !skipped(entry.constData(), watch.area)) {
                owner.pending.push_back({watch.path + '/' + entry, watch.area});
            }
            note(owner, bits);
        }
        if (event.mask & IN_IGNORED) {
            forgetDescriptor(event.wd);
        }
    }
}

} // namespace kestrova
