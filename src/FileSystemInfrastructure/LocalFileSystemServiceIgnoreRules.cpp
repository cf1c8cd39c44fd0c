#include "FileSystemInfrastructure/LocalFileSystemService.h"

#include "FileSystemDomain/FileNameEncoding.h"

#include <QHash>
#include <QSet>
#include <QThreadPool>

#include <ctime>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

// The workspace folder's ignore file: read off the interface's thread, its rules kept while the file
// stays the same, and the verdicts of a folder too costly to match on that thread made on the pool.

namespace kestrova {

namespace {

// Ignore files are read here for the threads that never wait for one: a pool of their own, which the
// long tasks of the shared pool cannot hold up.
QThreadPool& ignoreFilePool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// What matching `entries` paths of `pathCharacters` characters in all against `matcher` may cost at
// most, in characters compared: a run between two stars is tried at each place of a name.
qint64 matchingCost(const GitIgnoreMatcher& matcher, qint64 pathCharacters)
{
    qint64 patternCharacters = 0;
    for (const GitIgnoreRule& rule : matcher.rules()) {
        patternCharacters += 1 + rule.pattern.size();
    }
    return patternCharacters * pathCharacters;
}

// Past this, the interface's thread has a folder's entries matched on the pool (tens of milliseconds
// of the worst matching).
constexpr qint64 kMostMatchingOnInterfaceThread = 50'000'000;

// An entry's key among a folder's verdicts: its path and whether it is a folder.
QString verdictKey(const QString& path, bool isFolder)
{
    return path + (isFolder ? QLatin1Char('1') : QLatin1Char('0'));
}

} // namespace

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
    // One reading of the file, made without the lock held.
    struct Reading {
        Identity identity;
        std::shared_ptr<const GitIgnoreMatcher> rules;
        QString refusal;
    };

    std::mutex mutex;
    std::optional<Identity> identity; // none before the first reading
    // Changed within the clock tick of the reading: a later change of the same size could keep every
    // time, so the file is read again until its times are older than the reading.
    bool racy = false;
    std::shared_ptr<const GitIgnoreMatcher> rules = std::make_shared<const GitIgnoreMatcher>();
    QString refusal;
    quint64 generation = 0;
    // The thread whose calls never read (none: every caller reads), what is told when a reading it
    // needed is in, and whether one is under way.
    std::optional<std::thread::id> offThread;
    std::function<void()> whenRead;
    bool reading = false;
    // Verdicts made on the pool for the interface's thread, for the rules they were made with: by
    // folder (its path relative to the workspace folder), each entry's path and folder flag.
    struct FolderVerdicts {
        std::shared_ptr<const GitIgnoreMatcher> rules;
        QHash<QString, bool> ignored;
    };
    QHash<QString, FolderVerdicts> verdicts;
    QSet<QString> matching; // folders whose verdicts are being made

    static Identity identityOf(const QByteArray& path)
    {
        Identity now;
        struct stat status {};
        if (::stat(path.constData(), &status) == 0) {
            now = {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
        }
        return now;
    }

    static Reading read(const QByteArray& path, const QString& workspacePath)
    {
        Reading reading;
        reading.identity = identityOf(path);
        qint64 largeSize = -1;
        reading.rules = std::make_shared<const GitIgnoreMatcher>(
            reading.identity.exists ? GitIgnoreMatcher::load(workspacePath + QStringLiteral("/.gitignore"), QString(), &largeSize)
                                    : GitIgnoreMatcher());
        if (largeSize >= 0) {
            reading.refusal = fileNameEncoding::displayText(path) + QStringLiteral(" is larger than %1 MiB (%2 bytes)")
                                                                        .arg(GitIgnoreMatcher::kMaxFileBytes / (1024 * 1024))
                                                                        .arg(largeSize);
        }
        return reading;
    }

    bool current(const Identity& now) const { return identity == now && !racy; }

    // Takes a reading as the file's rules (the lock held).
    void take(Reading reading)
    {
        identity = reading.identity;
        timespec readAt {};
        ::clock_gettime(CLOCK_REALTIME, &readAt);
        const auto atOrAfter = [](const timespec& time, const timespec& at) {
            // One second of margin covers coarse file-system clocks.
            return time.tv_sec + 1 >= at.tv_sec;
        };
        racy = reading.identity.exists
            && (atOrAfter(reading.identity.modified, readAt) || atOrAfter(reading.identity.changed, readAt));
        // Counted against what callers were answered before, the empty rules before the first reading
        // included: a caller that listed without them looks again.
        // The same rules read again stay the rules held, and so do the verdicts made with them.
        if (*reading.rules != *rules) {
            ++generation;
            verdicts.clear();
            rules = std::move(reading.rules);
        }
        refusal = std::move(reading.refusal);
    }
};

std::shared_ptr<const GitIgnoreMatcher> LocalFileSystemService::ignoreRules() const
{
    const QByteArray path = m_nativeWorkspacePath + "/.gitignore";
    const IgnoreFile::Identity now = IgnoreFile::identityOf(path);
    {
        std::lock_guard lock(m_ignoreFile->mutex);
        if (m_ignoreFile->current(now)) {
            return m_ignoreFile->rules;
        }
        if (m_ignoreFile->offThread == std::this_thread::get_id()) {
            if (!m_ignoreFile->reading) {
                m_ignoreFile->reading = true;
                ignoreFilePool().start([file = m_ignoreFile, path, workspacePath = m_workspacePath] {
                    IgnoreFile::Reading reading = IgnoreFile::read(path, workspacePath);
                    std::function<void()> told;
                    {
                        std::lock_guard lock(file->mutex);
                        file->take(std::move(reading));
                        file->reading = false;
                        told = file->whenRead;
                    }
                    if (told) {
                        told();
                    }
                });
            }
            return m_ignoreFile->rules;
        }
    }
    // Read without the lock: a caller on the interface's thread never waits for a reading.
    IgnoreFile::Reading reading = IgnoreFile::read(path, m_workspacePath);
    std::lock_guard lock(m_ignoreFile->mutex);
    m_ignoreFile->take(std::move(reading));
    return m_ignoreFile->rules;
}

void LocalFileSystemService::readIgnoreFileOffThisThread(std::function<void()> read) const
{
    std::lock_guard lock(m_ignoreFile->mutex);
    m_ignoreFile->offThread = std::this_thread::get_id();
    m_ignoreFile->whenRead = std::move(read);
}

QString LocalFileSystemService::ignoreFileRefusal() const
{
    std::lock_guard lock(m_ignoreFile->mutex);
    return m_ignoreFile->refusal;
}

quint64 LocalFileSystemService::ignoreRulesGeneration() const
{
    ignoreRules();
    std::lock_guard lock(m_ignoreFile->mutex);
    return m_ignoreFile->generation;
}

std::vector<bool> LocalFileSystemService::ignoredEntries(const QString& folder,
                                                         const std::vector<std::pair<QString, bool>>& paths,
                                                         qint64 pathCharacters,
                                                         const std::shared_ptr<const GitIgnoreMatcher>& ignore) const
{
    std::vector<bool> ignored(paths.size(), false);
    const bool interfaceThread = [&] {
        std::lock_guard lock(m_ignoreFile->mutex);
        return m_ignoreFile->offThread == std::this_thread::get_id();
    }();
    if (!interfaceThread || matchingCost(*ignore, pathCharacters) <= kMostMatchingOnInterfaceThread) {
        for (size_t i = 0; i < paths.size(); ++i) {
            ignored[i] = ignore->isIgnored(paths[i].first, paths[i].second);
        }
        return ignored;
    }
    // Rules that may take long over this folder are matched on the pool; until their verdicts are in,
    // an entry without one is listed (as with the rules read before), and the caller is told to look
    // again as when new rules come in.
    std::vector<std::pair<QString, bool>> unknown;
    std::lock_guard lock(m_ignoreFile->mutex);
    const IgnoreFile::FolderVerdicts* known = nullptr;
    if (const auto found = m_ignoreFile->verdicts.constFind(folder);
        found != m_ignoreFile->verdicts.constEnd() && found->rules == ignore) {
        known = &*found;
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        const auto verdict = known ? known->ignored.constFind(verdictKey(paths[i].first, paths[i].second))
                                   : QHash<QString, bool>::const_iterator();
        if (known && verdict != known->ignored.constEnd()) {
            ignored[i] = *verdict;
        } else {
            unknown.push_back(paths[i]);
        }
    }
    if (unknown.empty() || m_ignoreFile->matching.contains(folder)) {
        return ignored;
    }
    m_ignoreFile->matching.insert(folder);
    ignoreFilePool().start([weakFile = std::weak_ptr<IgnoreFile>(m_ignoreFile), folder, ignore,
                            unknown = std::move(unknown)] {
        QHash<QString, bool> made;
        for (const auto& [path, isFolder] : unknown) {
            // Given up once the service is gone or the rules changed.
            const std::shared_ptr<IgnoreFile> file = weakFile.lock();
            if (!file) {
                return;
            }
            {
                std::lock_guard lock(file->mutex);
                if (file->rules != ignore) {
                    file->matching.remove(folder);
                    return;
                }
            }
            made.insert(verdictKey(path, isFolder), ignore->isIgnored(path, isFolder));
        }
        const std::shared_ptr<IgnoreFile> file = weakFile.lock();
        if (!file) {
            return;
        }
        std::function<void()> told;
        {
            std::lock_guard lock(file->mutex);
            file->matching.remove(folder);
            if (file->rules != ignore) {
                return;
            }
            IgnoreFile::FolderVerdicts& verdicts = file->verdicts[folder];
            if (verdicts.rules != ignore) {
                verdicts = {ignore, {}};
            }
            verdicts.ignored.insert(made);
            ++file->generation;
            told = file->whenRead;
        }
        if (told) {
            told();
        }
    });
    return ignored;
}

std::shared_ptr<LocalFileSystemService::IgnoreFile> LocalFileSystemService::newIgnoreFile()
{
    return std::make_shared<IgnoreFile>();
}

} // namespace kestrova
