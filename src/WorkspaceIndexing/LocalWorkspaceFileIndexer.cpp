/*
 * Walks a folder with POSIX directory calls, picks out the files worth indexing and gathers their
 * symbols into one snapshot. The walk runs on a single thread and fills two lists in the same
 * order, files for the snapshot and candidates for the scan. Candidates go through the symbol
 * cache and, on a miss, the scanner, possibly on several threads, yet the symbols keep walk order.
 * The coroutine entry point runs this same blocking path on Qt's global pool and carries an
 * exception back to the awaiter. Cancellation is polled between entries and between files, so a
 * scan under way is not interrupted.
 */
#include "WorkspaceIndexing/LocalWorkspaceFileIndexer.h"

#include "WorkspaceIndexing/WorkspaceIndexingError.h"
#include "WorkspaceIndexing/WorkspaceSymbolScanner.h"

#include "EditorDomain/EditorLanguageRegistry.h"
#include "FileSystemDomain/FileNameEncoding.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// The name stays in raw bytes because paths handed to system calls must match the disk exactly;
// decoding is only for text that is compared or published.
struct DirectoryEntry {
    QByteArray name;
    // DT_UNKNOWN is also what some file systems report for real entries; enumerateFiles then asks
    // lstat.
    unsigned char type = DT_UNKNOWN;
};

// One level of the walk's explicit stack. The entries are read in full beforehand, so a deep tree
// holds neither open descriptors nor call-stack frames.
struct DirectoryFrame {
    QByteArray path;        // absolute, as bytes, without a trailing slash (except for "/")
    QString relativePrefix; // "" for the root, otherwise "a/b/"
    std::vector<DirectoryEntry> entries;
    // Index of the entry to visit next, which lets a parent resume at the right sibling once a
    // child frame is popped.
    std::size_t next = 0;
};

// "/srv" and "a" give "/srv/a", while "/" and "a" give "/a" because the slash is added only when
// absent.
QByteArray joined(const QByteArray& directory, const QByteArray& name)
{
    QByteArray path;
    path.reserve(directory.size() + name.size() + 1);
    path += directory;
    if (!path.endsWith('/')) {
        path += '/';
    }
    path += name;
    return path;
}

// The entries of a directory opened without following a final symbolic link (except the root),
// sorted by name so that a walk cut short by the file limit lists the same files every time.
// Nothing when the directory cannot be opened or read.
std::optional<std::vector<DirectoryEntry>> readDirectory(const QByteArray& path, bool followLink)
{
    // O_NOFOLLOW makes the open fail if the entry has become a symbolic link since it was listed,
    // and O_DIRECTORY does the same for anything that is not a folder.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.constData(), flags);
    if (fd < 0) {
        return std::nullopt;
    }
    // On success the stream owns the descriptor and closedir releases both; on failure it still
    // belongs to this function and is closed by hand.
    DIR* directory = ::fdopendir(fd);
    if (!directory) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<DirectoryEntry> entries;
    while (const dirent* entry = ::readdir(directory)) {
        const char* name = entry->d_name;
        // Hidden entries (".", ".." and every name beginning with a dot) are never visited.
        if (name[0] == '.') {
            continue;
        }
        // The name is copied because the next readdir may overwrite the buffer it points into.
        entries.push_back(DirectoryEntry{QByteArray(name), entry->d_type});
    }
    ::closedir(directory);
    // Names compare byte by byte, so "B" sorts before "a" whatever the locale.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

// The text after the last dot of a name, lower-cased ("" without a dot).
QString lowercaseExtension(const QByteArray& name)
{
    // "archive.tar.gz" gives "gz"; "Makefile" and "notes." both give "".
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0) {
        return {};
    }
    const QByteArrayView extension = QByteArrayView(name).sliced(dot + 1);
    if (fileNameEncoding::isAscii(extension.data(), static_cast<std::size_t>(extension.size()))) {
        return QString::fromLatin1(extension).toLower();
    }
    return fileNameEncoding::decode(extension).toLower();
}

// The language the shared registry gives a file name: its lower-cased name first, then its
// lower-cased extension.
EditorLanguageIdentifier languageOf(const QString& name, const QString& lowercaseExtension)
{
    const EditorLanguageRegistry& registry = EditorLanguageRegistry::shared();
    const auto byName = registry.languagesByFileName().constFind(name.toLower());
    if (byName != registry.languagesByFileName().cend()) {
        return *byName;
    }
    const auto byExtension = registry.languagesByExtension().constFind(lowercaseExtension);
    if (byExtension != registry.languagesByExtension().cend()) {
        return *byExtension;
    }
    // Plaintext doubles as "not recognised" here: enumerateFiles drops files that get it.
    return EditorLanguageIdentifier::plaintext;
}

// The root folder as a standardised absolute path: dot and dot-dot segments resolved, repeated and
// trailing slashes removed.
QString standardizedRoot(const QString& rootPath)
{
    // A relative root is taken from the process's current directory. Cleaning works on the text
    // alone, so "/srv/a/../b/" becomes "/srv/b" without looking at the disk.
    return QDir::cleanPath(QDir::isAbsolutePath(rootPath) ? rootPath : QDir::current().absoluteFilePath(rootPath));
}

// Looks a file up by path, signature and language, and scans it only on a miss. Runs on several
// threads at once during a parallel scan, so both the cache and the scanner are used concurrently.
QList<WorkspaceIndexedSymbol> symbolsForCandidate(const WorkspaceSymbolScanCandidate& candidate,
                                                  const LocalWorkspaceFileIndexer::SymbolScanner& scanner,
                                                  WorkspaceSymbolScanCache& cache)
{
    const WorkspaceIndexedFile& file = candidate.file;
    if (auto cached = cache.cachedSymbols(file.absolutePath, candidate.signature, file.language)) {
        return std::move(*cached);
    }
    QList<WorkspaceIndexedSymbol> symbols;
    try {
        symbols = scanner(file);
    } catch (...) {
        // A scanner is not supposed to fail; if one does, the file simply has no symbols this time.
        return {};
    }
    // Reached only after a successful scan, so a failed file is not remembered as empty and gets
    // another try on the next run.
    cache.store(symbols, file.absolutePath, candidate.signature, file.language);
    return symbols;
}

// Helper threads shared by all runs, kept apart from the global pool on which index() places the
// runs themselves.
QThreadPool& scanPool()
{
    // The pool is never deleted, so no destructor waits for its threads at program exit.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        // At least two threads even on a single-core machine; idle ones end after 5000 ms.
        created->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        created->setExpiryTimeout(5000);
        return created;
    }();
    return *pool;
}

// State shared by the threads of one scan. Each helper holds it through a shared_ptr, since a late
// one may start after scanSymbols has returned. The vectors must keep their size once helpers are
// queued, because work() indexes them without the lock.
struct ParallelScan {
    std::vector<WorkspaceSymbolScanCandidate> candidates;
    std::vector<QList<WorkspaceIndexedSymbol>> results;
    LocalWorkspaceFileIndexer::SymbolScanner scanner;
    std::shared_ptr<WorkspaceSymbolScanCache> cache;
    std::stop_token cancellation;
    // Runs past the end, as each worker draws one index too many before it stops: 3 candidates and
    // 2 workers leave it at 5.
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable allFinished;
    // Guarded by the mutex. Counts candidates dealt with, including those skipped or failed.
    std::size_t finished = 0;

    // Takes candidates in index order until none is left; several threads run this at once.
    void work()
    {
        const std::size_t count = candidates.size();
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count) {
                return;
            }
            // Once stopped, the candidates left are passed over and the run is thrown out below.
            if (!cancellation.stop_requested()) {
                try {
                    // No lock is needed, as fetch_add gave this index to one thread only.
                    results[index] = symbolsForCandidate(candidates[index], scanner, *cache);
                } catch (...) {
                    // Only running out of memory gets here; the file is left without symbols rather
                    // than leaving the run waiting for a count that never completes.
                }
            }
            // Must be reached for every index drawn, or the waiting run would never wake. The lock
            // also makes the result written above visible to the waiter.
            const std::lock_guard lock(mutex);
            if (++finished == count) {
                allFinished.notify_all();
            }
        }
    }
};

QList<WorkspaceIndexedSymbol> scanSymbols(std::vector<WorkspaceSymbolScanCandidate> candidates, qint64 scanLimit,
                                          const LocalWorkspaceFileIndexer::SymbolScanner& scanner,
                                          const std::shared_ptr<WorkspaceSymbolScanCache>& cache,
                                          const std::stop_token& cancellation)
{
    QList<WorkspaceIndexedSymbol> symbols;
    if (candidates.empty()) {
        return symbols;
    }
    // Threads to use, counting the caller: 10 files with a limit of 4 give 4, 3 files with a limit
    // of 8 give 3, and a limit of 0 still gives 1.
    const auto width = static_cast<std::size_t>(
        std::min<qint64>(static_cast<qint64>(candidates.size()), std::max<qint64>(1, scanLimit)));
    if (width == 1) {
        for (const WorkspaceSymbolScanCandidate& candidate : candidates) {
            throwIfStopped(cancellation);
            symbols.append(symbolsForCandidate(candidate, scanner, *cache));
        }
        return symbols;
    }

    // The run's own thread scans too, so the run finishes even when every helper is still queued
    // behind other work; a helper that starts late finds nothing left and ends at once.
    auto scan = std::make_shared<ParallelScan>();
    scan->results.resize(candidates.size());
    scan->candidates = std::move(candidates);
    scan->scanner = scanner;
    scan->cache = cache;
    scan->cancellation = cancellation;
    // Counting starts at 1 because the calling thread is the first worker; a width of 4 queues
    // three helpers.
    for (std::size_t helper = 1; helper < width; ++helper) {
        scanPool().start([scan] { scan->work(); });
    }
    scan->work();
    {
        std::unique_lock lock(scan->mutex);
        // The predicate is checked under the lock before sleeping, so a notification sent earlier
        // is not missed.
        scan->allFinished.wait(lock, [&] { return scan->finished == scan->candidates.size(); });
    }
    // Has to follow the wait: a stopped run leaves gaps in the results, and throwing here keeps
    // them out of a snapshot.
    throwIfStopped(cancellation);
    // Joining by index restores walk order whichever file finished first.
    for (QList<WorkspaceIndexedSymbol>& fileSymbols : scan->results) {
        symbols.append(std::move(fileSymbols));
    }
    return symbols;
}

// Carries the end of a run across threads as a plain value; error is null exactly when snapshot is
// set.
struct RunOutcome {
    std::optional<WorkspaceIndexSnapshot> snapshot;
    std::exception_ptr error;
};

} // namespace

LocalWorkspaceFileIndexer::LocalWorkspaceFileIndexer()
    : symbolScanner([](const WorkspaceIndexedFile& file) { return scanWorkspaceSymbols(file); }),
      symbolCache(std::make_shared<WorkspaceSymbolScanCache>(5000))
{
}

WorkspaceFileEnumeration LocalWorkspaceFileIndexer::enumerateFiles(const WorkspaceDescriptor& workspace,
                                                                   const WorkspaceIndexingConfiguration& configuration,
                                                                   const std::stop_token& cancellation)
{
    throwIfStopped(cancellation);
    WorkspaceFileEnumeration result;
    // An empty path would otherwise resolve to the current directory.
    if (workspace.rootPath.isEmpty()) {
        throw WorkspaceIndexingError::cannotEnumerateWorkspace(workspace.rootPath);
    }
    const QString root = standardizedRoot(workspace.rootPath);
    // Keeps "/" as it is, so files there become "/a" and not "//a".
    const QString rootPrefix = root.endsWith(u'/') ? root : root + u'/';
    const QByteArray rootBytes = fileNameEncoding::encode(root);

    // The root may itself be a symbolic link. Failure here ends the run, whereas an unreadable
    // subfolder is merely skipped.
    std::optional<std::vector<DirectoryEntry>> rootEntries = readDirectory(rootBytes, true);
    if (!rootEntries) {
        throw WorkspaceIndexingError::cannotEnumerateWorkspace(workspace.rootPath);
    }
    // Entering a folder pushes a frame, so its content is listed before its parent's remaining
    // entries: a folder "a" holding "x.cpp" beside "b.cpp" yields "a/x.cpp", then "b.cpp".
    std::vector<DirectoryFrame> stack;
    stack.push_back(DirectoryFrame{rootBytes, QString(), std::move(*rootEntries), 0});
    result.folders.append(root);

    while (!stack.empty()) {
        DirectoryFrame& frame = stack.back();
        if (frame.next >= frame.entries.size()) {
            stack.pop_back();
            continue;
        }
        throwIfStopped(cancellation);
        // Advancing before the entry is handled lets every `continue` below move on to the next
        // one.
        const DirectoryEntry& entry = frame.entries[frame.next++];
        const QByteArray path = joined(frame.path, entry.name);

        unsigned char type = entry.type;
        struct stat info {};
        bool haveInfo = false;
        if (type == DT_UNKNOWN) {
            if (::lstat(path.constData(), &info) != 0) {
                continue;
            }
            haveInfo = true;
            // Whatever is neither folder nor regular file is folded into DT_LNK, which is skipped
            // below.
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }

        if (type == DT_DIR) {
            const QString name = fileNameEncoding::decode(entry.name);
            // Matches the bare name at any depth below the root. The whole subtree counts as one
            // exclusion, since nothing inside it is visited.
            if (configuration.excludedDirectoryNames.contains(name)) {
                ++result.excludedDirectoryCount;
                continue;
            }
            std::optional<std::vector<DirectoryEntry>> children = readDirectory(path, false);
            if (!children) {
                continue;
            }
            QString relativePrefix = frame.relativePrefix + name + u'/';
            result.folders.append(rootPrefix + frame.relativePrefix + name);
            // `frame` is not used past this point: the push may move it.
            stack.push_back(DirectoryFrame{path, std::move(relativePrefix), std::move(*children), 0});
            continue;
        }
        if (type != DT_REG) {
            continue;
        }

        const QString extension = lowercaseExtension(entry.name);
        // A name without a dot passes only if the configuration includes the empty extension.
        if (!configuration.includedFileExtensions.contains(extension)) {
            continue;
        }
        // Delayed until the extension has passed, so that rejected names usually cost no system
        // call.
        if (!haveInfo) {
            if (::lstat(path.constData(), &info) != 0) {
                continue;
            }
        }
        // The entry may have been replaced since the folder was read, so the fresh mode decides.
        if (!S_ISREG(info.st_mode)) {
            continue;
        }
        const qint64 size = std::max<qint64>(0, info.st_size);
        if (size > configuration.maximumFileSizeBytes) {
            continue;
        }
        const QString name = fileNameEncoding::decode(entry.name);
        const EditorLanguageIdentifier language = languageOf(name, extension);
        if (language == EditorLanguageIdentifier::plaintext) {
            continue;
        }
        // Tested after all filters, so the flag means a further eligible file exists: with a limit
        // of 2, two such files leave it false and a third sets it.
        if (result.files.size() >= configuration.maximumIndexedFiles) {
            result.reachedFileLimit = true;
            break;
        }
        const QString relativePath = frame.relativePrefix + name;
        WorkspaceIndexedFile file(rootPrefix + relativePath, relativePath, language, size);
        const double modified = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
        // The candidate takes a copy, so this must come before the move below.
        result.candidates.push_back(WorkspaceSymbolScanCandidate{file, WorkspaceSymbolFileSignature{size, modified}});
        result.files.append(std::move(file));
    }
    return result;
}

// Only the candidates are moved into the scan; files, folders and counts stay for the snapshot. A
// stop request surfaces as an exception, never as a partial snapshot.
WorkspaceIndexSnapshot LocalWorkspaceFileIndexer::indexBlocking(const WorkspaceDescriptor& workspace,
                                                                const WorkspaceIndexingConfiguration& configuration,
                                                                const std::stop_token& cancellation) const
{
    WorkspaceFileEnumeration enumeration = enumerateFiles(workspace, configuration, cancellation);
    QList<WorkspaceIndexedSymbol> symbols = scanSymbols(std::move(enumeration.candidates),
                                                        configuration.maximumConcurrentSymbolScans, symbolScanner,
                                                        symbolCache, cancellation);
    return WorkspaceIndexSnapshot(workspace, std::move(enumeration.files), std::move(symbols),
                                  enumeration.excludedDirectoryCount, std::move(enumeration.folders),
                                  enumeration.reachedFileLimit);
}

QCoro::Task<WorkspaceIndexSnapshot> LocalWorkspaceFileIndexer::index(WorkspaceDescriptor workspace,
                                                                     WorkspaceIndexingConfiguration configuration,
                                                                     std::stop_token cancellation)
{
    // A copy of this indexer (sharing the cache) runs on the pool, so the run does not depend on
    // this object outliving it.
    QFuture<RunOutcome> future = QtConcurrent::run(
        QThreadPool::globalInstance(),
        [indexer = *this, workspace = std::move(workspace), configuration = std::move(configuration),
         cancellation = std::move(cancellation)] {
            RunOutcome outcome;
            // Caught here because QtConcurrent would replace an exception not derived from
            // QException with QUnhandledException, and callers need the original type.
            try {
                outcome.snapshot = indexer.indexBlocking(workspace, configuration, cancellation);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
    RunOutcome outcome = co_await std::move(future);
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(*outcome.snapshot);
}

} // namespace kestrova
