#include "FileSystemInfrastructure/FileTreeSearch.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemInfrastructure/LocalFileSystemService.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"
#include "FileSystemInfrastructure/TextTrimming.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::fileTreeSearch {

namespace {

constexpr qint64 kMaxFileSize = LocalFileSystemService::kMaxSearchFileSize;

QString joinRelative(const QString& parent, const QString& name)
{
    return parent.isEmpty() ? name : parent + u'/' + name;
}

// A file the walk found: whether it is a candidate is settled when it is opened.
struct PendingFile {
    QByteArray path;         // native path
    QString relativeFolder;  // its folder below the workspace folder
    QByteArray name;         // native name
    QString relativePath;    // set when the walk already decoded it
    unsigned char type = DT_UNKNOWN;
};

struct FileOutcome {
    bool taken = false;
    QList<FileSystemSearchResult> results;
};

// Opens and searches one file. Runs on any thread.
FileOutcome searchFile(const PendingFile& file, const fileContentSearch::Needle& needle, qsizetype maxResults)
{
    FileOutcome outcome;
    struct stat status {};
    if (file.type == DT_LNK || file.type == DT_UNKNOWN) {
        // A link to a regular file is searched; anything else (FIFOs, devices, sockets, links to
        // them, dangling links) never is.
        if (::stat(file.path.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size >= kMaxFileSize) {
            return outcome;
        }
    } else if (file.type != DT_REG) {
        return outcome;
    }
    // Checked again once open: what is opened may not be what was listed.
    const int fd = localpathaccess::openRegularFileForReading(
        file.path, &status, file.type == DT_REG ? localpathaccess::FinalLink::refuse : localpathaccess::FinalLink::follow);
    if (fd < 0) {
        // Taken unless known to be too large or not a file, then passed over as unreadable.
        outcome.taken = errno != ENODEV && (::lstat(file.path.constData(), &status) != 0 || status.st_size < kMaxFileSize);
        return outcome;
    }
    if (status.st_size >= kMaxFileSize) {
        ::close(fd);
        return outcome;
    }
    outcome.taken = true;

    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) {
        buffer = std::make_unique<char[]>(static_cast<std::size_t>(kMaxFileSize));
    }
    const std::size_t expected = static_cast<std::size_t>(status.st_size);
    std::size_t size = 0;
    bool readable = true;
    while (size < expected) {
        const ssize_t count = ::read(fd, buffer.get() + size, expected - size);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            readable = false;
            break;
        }
        if (count == 0) {
            break; // shrank meanwhile: search what is there
        }
        size += static_cast<std::size_t>(count);
    }
    ::close(fd);
    if (!readable || !fileNameEncoding::isValidUtf8(buffer.get(), size)) {
        return outcome;
    }
    const char* text = buffer.get();
    QString path = file.relativePath;
    fileContentSearch::findLines(text, size, needle, [&](qint64 line, std::size_t start, std::size_t length) {
        if (path.isNull()) {
            path = joinRelative(file.relativeFolder, fileNameEncoding::decode(file.name));
        }
        const QString lineText = QString::fromUtf8(text + start, qsizetype(length));
        outcome.results.append(
            {path + u':' + QString::number(line), path, line, textTrimming::trimWhitespace(lineText).toString()});
        return outcome.results.size() < maxResults;
    });
    return outcome;
}

QThreadPool& readerPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool();
        created->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8) - 1);
        created->setExpiryTimeout(5000);
        return created;
    }();
    return *pool;
}

// Searches the files of a batch on the calling thread and the reader pool. Helpers that start
// after the caller has finished find nothing left and touch nothing but the shared counters.
void searchBatch(const std::vector<PendingFile>& files, std::vector<FileOutcome>& outcomes,
                 const fileContentSearch::Needle& needle, qsizetype maxResults)
{
    outcomes.assign(files.size(), FileOutcome());
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::size_t count = 0;
        std::size_t finished = 0;
        std::mutex mutex;
        std::condition_variable allFinished;
    };
    auto shared = std::make_shared<Shared>();
    shared->count = files.size();
    const PendingFile* filesData = files.data();
    FileOutcome* outcomeData = outcomes.data();
    auto work = [shared, filesData, outcomeData, &needle, maxResults] {
        for (;;) {
            const std::size_t index = shared->next.fetch_add(1);
            if (index >= shared->count) {
                return;
            }
            outcomeData[index] = searchFile(filesData[index], needle, maxResults);
            std::lock_guard lock(shared->mutex);
            if (++shared->finished == shared->count) {
                shared->allFinished.notify_all();
            }
        }
    };
    const int helpers = std::min<int>(readerPool().maxThreadCount(), int(files.size() / 4));
    for (int i = 0; i < helpers; ++i) {
        // The needle is captured by reference: helpers only use it for items they claimed, and the
        // caller waits for every claimed item to finish.
        readerPool().start(work);
    }
    work();
    std::unique_lock lock(shared->mutex);
    shared->allFinished.wait(lock, [&] { return shared->finished == shared->count; });
}

class Walk {
public:
    Walk(const QSet<QByteArray>& ignoredNames, const GitIgnoreMatcher& matcher, qint64 maxFiles, qsizetype maxResults,
         const fileContentSearch::Needle& needle)
        : m_ignoredNames(ignoredNames)
        , m_matcher(matcher)
        , m_maxFiles(maxFiles)
        , m_maxResults(maxResults)
        , m_needle(needle)
    {
    }

    void run(const QByteArray& root)
    {
        walkFolder(root, ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), QString());
        flush();
    }

    FileSystemSearchOutcome takeOutcome()
    {
        using Cut = FileSystemSearchOutcome::Cut;
        FileSystemSearchOutcome outcome;
        if (m_remainderFound) {
            outcome.cut = isFull() ? Cut::resultLimit : Cut::fileLimit;
        }
        outcome.filesSearched = m_filesTaken;
        outcome.results = std::move(m_results);
        return outcome;
    }

private:
    bool isFull() const { return m_results.size() >= m_maxResults; }

    bool isDone() const
    {
        // The file limit is checked after a file is taken, so at least one is read.
        return isFull() || (m_filesTaken > 0 && m_filesTaken >= m_maxFiles);
    }

    // Done, and known to have left something: the walk goes no further.
    bool isFinished() const { return m_remainderFound && isDone(); }

    // How many files the next batch holds: no more than may still be taken, so that a small file
    // limit reads no file in vain; larger batches as the search goes on.
    std::size_t batchLimit() const
    {
        const qint64 allowed = std::max<qint64>(1, m_maxFiles - m_filesTaken);
        return static_cast<std::size_t>(std::min<qint64>(allowed, m_batchSize));
    }

    void walkFolder(const QByteArray& path, int fd, const QString& relative)
    {
        if (fd < 0) {
            return; // unreadable folders are passed over
        }
        const int lookupFd = ::dup(fd);
        int error = 0;
        std::vector<DirectoryEntry> entries = readEntries(fd, error);
        if (lookupFd < 0) {
            return;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
        for (const DirectoryEntry& entry : entries) {
            if (isFinished()) {
                break;
            }
            visit(path, lookupFd, entry, relative);
        }
        ::close(lookupFd);
    }

    void visit(const QByteArray& folder, int folderFd, const DirectoryEntry& entry, const QString& relative)
    {
        const QByteArray name(entry.name.data(), qsizetype(entry.name.size()));
        if (m_ignoredNames.contains(name)) {
            return;
        }
        const bool isFolder = isFolderEntry(folderFd, entry);
        QString path;
        if (!m_matcher.isEmpty() || isFolder) {
            path = joinRelative(relative, fileNameEncoding::decode(name));
            if (m_matcher.isIgnored(path, isFolder)) {
                return;
            }
        }
        const QByteArray nativePath = folder.endsWith('/') ? folder + name : folder + '/' + name;
        if (isFolder) {
            if (isDone()) {
                // Past the limit no folder is opened: one that would be walked is taken to hold more.
                m_remainderFound = true;
                return;
            }
            walkFolder(nativePath, ::openat(folderFd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                       path);
            return;
        }
        if (!hasSearchableExtension(entry.name.c_str())) {
            return;
        }
        if (entry.type != DT_REG && entry.type != DT_LNK && entry.type != DT_UNKNOWN) {
            return; // FIFOs, devices and sockets
        }
        if (isDone()) {
            // Past the limit: only whether one more file would have been read.
            m_remainderFound = wouldBeTaken(folderFd, entry);
            return;
        }
        m_pending.push_back({nativePath, relative, name, path, entry.type});
        if (m_pending.size() >= batchLimit()) {
            flush();
        }
    }

    // Whether the search would take the file, judged by its type and size without opening it: the
    // rules of searchFile, short of what only opening it would show.
    static bool wouldBeTaken(int folderFd, const DirectoryEntry& entry)
    {
        struct stat status {};
        const int flags = entry.type == DT_REG ? AT_SYMLINK_NOFOLLOW : 0;
        if (::fstatat(folderFd, entry.name.c_str(), &status, flags) != 0) {
            return entry.type == DT_REG; // gone or unreadable: a listed file would have been taken
        }
        return S_ISREG(status.st_mode) && status.st_size < kMaxFileSize;
    }

    // Searches the pending files and takes their outcomes in walk order. Each file yields one line
    // more than the results may hold, so a file cut short is told from one that ended there.
    void flush()
    {
        if (m_pending.empty()) {
            return;
        }
        std::vector<FileOutcome> outcomes;
        searchBatch(m_pending, outcomes, m_needle, m_maxResults + 1);
        m_pending.clear();
        m_batchSize = std::min<qint64>(m_batchSize * 2, 1024);
        for (FileOutcome& outcome : outcomes) {
            if (!outcome.taken) {
                continue;
            }
            if (isDone()) {
                // Read alongside, past the limit: a file with a match means more was there. One
                // without leaves the question to the rest of the walk.
                if (!outcome.results.isEmpty()) {
                    m_remainderFound = true;
                    return;
                }
                continue;
            }
            ++m_filesTaken;
            for (FileSystemSearchResult& result : outcome.results) {
                if (isFull()) {
                    m_remainderFound = true; // more lines of this file
                    break;
                }
                m_results.append(std::move(result));
            }
        }
    }

    const QSet<QByteArray>& m_ignoredNames;
    const GitIgnoreMatcher& m_matcher;
    qint64 m_maxFiles;
    qsizetype m_maxResults;
    const fileContentSearch::Needle& m_needle;
    qint64 m_filesTaken = 0;
    // Once done: whether a further match or a further file to read is known to exist.
    bool m_remainderFound = false;
    qint64 m_batchSize = 16;
    std::vector<PendingFile> m_pending;
    QList<FileSystemSearchResult> m_results;
};

} // namespace

bool hasSearchableExtension(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    if (!dot || dot == name || dot[1] == '\0') {
        return false;
    }
    char extension[8];
    std::size_t length = 0;
    for (const char* c = dot + 1; *c; ++c) {
        if (length + 1 >= sizeof extension) {
            return false;
        }
        const unsigned char byte = static_cast<unsigned char>(*c);
        extension[length++] = static_cast<char>(static_cast<unsigned>(byte - 'A') < 26u ? byte + 32 : byte);
    }
    extension[length] = '\0';
    for (const char* candidate : kSearchableExtensions) {
        if (std::strcmp(candidate, extension) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<DirectoryEntry> readEntries(int fd, int& error)
{
    error = 0;
    std::vector<DirectoryEntry> entries;
    DIR* directory = ::fdopendir(fd);
    if (!directory) {
        error = errno;
        ::close(fd);
        return entries;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.') {
            entries.push_back({entry->d_name, entry->d_type});
        }
        errno = 0;
    }
    error = errno;
    ::closedir(directory);
    return entries;
}

bool isFolderEntry(int folderFd, const DirectoryEntry& entry)
{
    if (entry.type != DT_UNKNOWN) {
        return entry.type == DT_DIR;
    }
    struct stat status {};
    return ::fstatat(folderFd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

FileSystemSearchOutcome search(const QByteArray& root, const QSet<QByteArray>& ignoredNames,
                               const GitIgnoreMatcher& matcher, qint64 maxFiles, qsizetype maxResults,
                               const fileContentSearch::Needle& needle)
{
    Walk walk(ignoredNames, matcher, maxFiles, maxResults, needle);
    walk.run(root);
    return walk.takeOutcome();
}

} // namespace kestrova::fileTreeSearch
