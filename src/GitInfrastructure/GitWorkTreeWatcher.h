#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

namespace kestrova {

// Follows repositories on disk through one inotify instance and one thread for the whole process, so
// that a repository nobody touches costs no git run and no periodic scan.
//
// For each repository it watches every folder of the work tree (symbolic links not followed, folders
// named ".git" left out) and every folder of its git folder but the object store (HEAD, the index,
// refs, logs, the git folders of submodules and linked work trees), plus the common folder a linked
// work tree names. Folders made or moved in later are walked and watched as they come. The folders are
// walked on the watcher's thread, a few hundred at a time, so adding a large repository blocks nobody.
//
// A change is told as bits (work tree, git folder) that gather until taken; the wake-up callback runs
// on the watcher's thread, once each time the gathered bits go from none to some, and never after
// unwatch() returned. Once the first walk of a repository is done its work tree counts as changed
// once: what changed while it was being walked was not seen.
//
// A repository is followed completely once its first walk is done, unless a watch was refused (the
// process's bound on watches, the system's limit on them) or its work tree lies on a file system that
// does not report changes made by other machines (network and FUSE file systems): callers then need a
// fallback of their own. Once a watch is refused the repository lets go of the watches of its work
// tree (they would leave it incomplete and keep the bound from repositories that fit) and keeps those
// of its git folder.
class GitWorkTreeWatcher {
public:
    enum Change : unsigned { workTreeChanged = 1, gitFolderChanged = 2 };
    using WakeUp = std::function<void()>;

    // The process's watcher: made at first use, never destroyed.
    static GitWorkTreeWatcher& shared();

    GitWorkTreeWatcher();
    ~GitWorkTreeWatcher();
    GitWorkTreeWatcher(const GitWorkTreeWatcher&) = delete;
    GitWorkTreeWatcher& operator=(const GitWorkTreeWatcher&) = delete;

    // Starts following the repository whose work tree is `workTree` (exact bytes of its path). Never
    // 0.
    quint64 watch(const QByteArray& workTree, WakeUp wakeUp);
    // Stops following; no wake-up of this repository runs after this returns.
    void unwatch(quint64 id);
    // The change bits gathered since the last call, cleared.
    unsigned takeChanges(quint64 id);
    bool isComplete(quint64 id) const;
    // Whether the first walk is done (complete or not).
    bool isWalked(quint64 id) const;

    // Kernel watches held now, across all repositories.
    int watchCount() const;
    // The bound on kernel watches across all repositories; applies to folders walked from now on.
    void setMaxWatches(int maxWatches);
    // A quarter of the system's per-user limit, at most 32768.
    static int defaultMaxWatches();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The folder a small file of git's names on its first line after `prefix` ("gitdir: <path>" in a
// `.git` file, the path alone in `commondir`), relative to `base` unless absolute; empty when the
// file says nothing of the kind.
QByteArray gitNamedFolder(const QByteArray& file, const QByteArray& base, const QByteArray& prefix);

} // namespace kestrova
