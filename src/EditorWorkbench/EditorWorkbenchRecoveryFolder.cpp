#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"

#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryEntry.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemInfrastructure/PrivateFolder.h"

#include <QCryptographicHash>
#include <QHash>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

Q_LOGGING_CATEGORY(lcRecovery, "org.kestrova.editorworkbench.recovery")

const QByteArray kSuffix(".recovered");
const QByteArray kTemporaryMark(".tmp-");
// "<pid>-<start>.alive": a file each writing process holds locked (flock) while it lives. The lock
// shows the process alive to every reader on this kernel, also from another pid namespace, where
// its id names another process or none.
const QByteArray kAliveSuffix(".alive");

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isProcessAlive(qint64 pid)
{
    return pid > 0 && pid <= qint64(INT_MAX) && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// When the process started (clock ticks since boot), which tells it from a later process given the
// same id; none when it cannot be read.
std::optional<QByteArray> processStart(qint64 pid)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    char buffer[1024];
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer - 1);
    ::close(descriptor);
    if (count <= 0) {
        return std::nullopt;
    }
    const QByteArray stat(buffer, qsizetype(count));
    // The command name in parentheses may hold anything; the fields after it are plain. The start
    // time is the 22nd field, the 20th after the name.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20) {
        return std::nullopt;
    }
    return fields.at(19);
}

// This process's part of a writer's name: "<pid>-<start>" (read each time: a forked child is
// another process).
QByteArray thisProcess()
{
    return QByteArray::number(qint64(::getpid())) + '-' + processStart(::getpid()).value_or("0");
}

std::atomic<quint64> writerNumbers{0};

// The writer of an entry named "<hash>.<pid>-<start>-<number>.recovered"; none for an entry named
// without one ("<hash>.recovered").
struct Writer {
    qint64 pid = 0;
    QByteArray start;
    QByteArray number;
};

std::optional<Writer> writerOf(const QByteArray& name)
{
    const QList<QByteArray> parts = name.split('.');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = parts.at(1).split('-');
    bool ok = false;
    const qint64 pid = fields.size() == 3 ? fields.at(0).toLongLong(&ok) : 0;
    if (!ok) {
        return std::nullopt;
    }
    return Writer{pid, fields.at(1), fields.at(2)};
}

// Calls `visit` with each name in the folder, as the folder lists them; nothing when it is not open or
// cannot be listed.
void forEachName(const PrivateFolder& folder, const std::function<void(const QByteArray&)>& visit)
{
    const int listed = folder.isOpen() ? ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* directory = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (directory == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return;
    }
    while (const dirent* entry = ::readdir(directory)) {
        visit(QByteArray(entry->d_name));
    }
    ::closedir(directory);
}

// What the lock of a writing process says of it.
enum class Liveness { alive, gone, unknown };

Liveness livenessByLock(int folder, const QByteArray& process)
{
    const QByteArray name = process + kAliveSuffix;
    const int descriptor = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // No lock (a writer from before locks were taken): its id alone tells. Any other failure
        // cannot show it gone.
        return errno == ENOENT ? Liveness::unknown : Liveness::alive;
    }
    struct stat status {};
    Liveness liveness = Liveness::alive;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        liveness = Liveness::unknown;
    } else if (::flock(descriptor, LOCK_SH | LOCK_NB) == 0) {
        liveness = Liveness::gone;
    }
    ::close(descriptor);
    return liveness;
}

// The locks this process holds, one per recovery folder, for as long as it lives (areas come and go;
// the process's entries are its own until it ends). A forked child holds none of its parent's.
struct HeldLocks {
    std::mutex mutex;
    pid_t process = 0;
    QHash<QByteArray, int> descriptors;
};

HeldLocks& heldLocks()
{
    static HeldLocks* locks = new HeldLocks();
    return *locks;
}

// Takes this process's lock in the open folder `folder` (at `where`), once. A lock that cannot be
// taken leaves this process's entries judged by its id, as before locks were taken.
void holdProcessLock(int folder, const QByteArray& where, const QByteArray& process)
{
    HeldLocks& locks = heldLocks();
    const std::lock_guard guard(locks.mutex);
    if (locks.process != ::getpid()) {
        for (const int inherited : std::as_const(locks.descriptors)) {
            ::close(inherited);
        }
        locks.descriptors.clear();
        locks.process = ::getpid();
    }
    const QByteArray name = process + kAliveSuffix;
    if (const auto held = locks.descriptors.constFind(where); held != locks.descriptors.cend()) {
        struct stat mine {};
        struct stat there {};
        if (::fstat(*held, &mine) == 0 && ::fstatat(folder, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
            && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) {
            return;
        }
        ::close(*held);
        locks.descriptors.remove(where);
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int descriptor = ::openat(folder, name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            return;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            // A reader looking at it this instant, or another process of the same id and start
            // (another pid namespace) holding it: tried again, then left.
            ::close(descriptor);
            ::usleep(2000);
            continue;
        }
        // Removed meanwhile by a reader that took it for a gone writer's: taken again.
        struct stat mine {};
        struct stat there {};
        if (::fstat(descriptor, &mine) == 0 && ::fstatat(folder, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
            && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) {
            locks.descriptors.insert(where, descriptor);
            return;
        }
        ::close(descriptor);
    }
}

} // namespace

EditorWorkbenchRecoveryFolder::EditorWorkbenchRecoveryFolder(QByteArray base, QByteArray below)
    : m_location{std::move(base), std::move(below)}
    , m_writer(thisProcess() + '-' + QByteArray::number(++writerNumbers))
{
    while (m_location.base.size() > 1 && m_location.base.endsWith('/')) {
        m_location.base.chop(1);
    }
}

std::shared_ptr<const EditorWorkbenchRecoveryFolder> EditorWorkbenchRecoveryFolder::unavailable(QString reason)
{
    auto folder = std::shared_ptr<EditorWorkbenchRecoveryFolder>(new EditorWorkbenchRecoveryFolder());
    folder->m_unavailable = std::move(reason);
    return folder;
}

std::optional<EditorWorkbenchRecoveryFolder::Location> EditorWorkbenchRecoveryFolder::defaultLocation()
{
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return Location{state, "kestrova/recovered-texts"};
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return Location{home, ".local/state/kestrova/recovered-texts"};
    }
    return std::nullopt;
}

std::shared_ptr<const EditorWorkbenchRecoveryFolder> EditorWorkbenchRecoveryFolder::atDefaultLocation()
{
    if (const std::optional<Location> location = defaultLocation()) {
        return std::make_shared<const EditorWorkbenchRecoveryFolder>(location->base, location->below);
    }
    return unavailable(QStringLiteral("recovery is off, there is no state or home folder (XDG_STATE_HOME and HOME are unset)"));
}

QByteArray EditorWorkbenchRecoveryFolder::folder() const
{
    return m_unavailable.isEmpty() ? m_location.base + '/' + m_location.below : QByteArray();
}

namespace {

// Makes the folder and those above it that are missing, each the user's alone (a fresh home has no
// ~/.local yet, while XDG_STATE_HOME may already name a folder in it). Folders there already are
// left as they are: the private folder's own checks judge them.
bool makeFolderWithParents(const QByteArray& path)
{
    if (::mkdir(path.constData(), S_IRWXU) == 0 || errno == EEXIST) {
        return true;
    }
    if (errno != ENOENT) {
        return false;
    }
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0 || !makeFolderWithParents(path.left(slash))) {
        return false;
    }
    return ::mkdir(path.constData(), S_IRWXU) == 0 || errno == EEXIST;
}

} // namespace

PrivateFolder EditorWorkbenchRecoveryFolder::open(bool create) const
{
    // A state folder named but not made yet is made like the folders below it.
    if (create && !makeFolderWithParents(m_location.base)) {
        return PrivateFolder::open(m_location.base, m_location.below, false, PrivateFolder::Base::ownedByUser);
    }
    return PrivateFolder::open(m_location.base, m_location.below, create, PrivateFolder::Base::ownedByUser);
}

QByteArray EditorWorkbenchRecoveryFolder::entryHash(const QByteArray& path)
{
    return QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(40);
}

QByteArray EditorWorkbenchRecoveryFolder::entryName(const QByteArray& path) const
{
    return entryHash(path) + '.' + m_writer + kSuffix;
}

bool EditorWorkbenchRecoveryFolder::isOtherLiveWriter(int folder, const QByteArray& name) const
{
    const std::optional<Writer> writer = writerOf(name);
    if (!writer) {
        // Kept by a writer that named none: no one holds it any more.
        return false;
    }
    if (writer->pid == qint64(::getpid()) && writer->start == processStart(::getpid()).value_or("0")) {
        // Another writer of this process (another area) runs as long as this one does; the names
        // this one's entries were set aside under are its own.
        const QByteArray writerName = name.mid(name.indexOf('.') + 1).chopped(kSuffix.size());
        if (writerName == m_writer) {
            return false;
        }
        QMutexLocker locker(&m_asideMutex);
        return !m_asideWriters.contains(writerName);
    }
    // Its lock, held while it lives, tells across pid namespaces; its id tells only in this one.
    switch (livenessByLock(folder, QByteArray::number(writer->pid) + '-' + writer->start)) {
    case Liveness::alive:
        return true;
    case Liveness::gone:
        return false;
    case Liveness::unknown:
        break;
    }
    if (!isProcessAlive(writer->pid)) {
        return false;
    }
    // A process with that id, but started at another time, is another process.
    const std::optional<QByteArray> start = processStart(writer->pid);
    return !start || *start == writer->start;
}

EditorWorkbenchRecoveryFolder::Kept EditorWorkbenchRecoveryFolder::keep(const QByteArray& path, const QByteArray& text) const
{
    if (!m_unavailable.isEmpty()) {
        return {m_unavailable};
    }
    if (path.isEmpty()) {
        return {QStringLiteral("the document has no path")};
    }
    if (text.size() > recoveryentry::kMaximumTextBytes || path.size() > recoveryentry::kMaximumPathBytes) {
        return {QStringLiteral("the text is over the size limit of kept texts")};
    }
    const PrivateFolder folder = open(true);
    if (!folder.isOpen()) {
        return {folder.problem()};
    }
    return writeEntry(folder, entryName(path), path, text);
}

EditorWorkbenchRecoveryFolder::Kept EditorWorkbenchRecoveryFolder::writeEntry(const PrivateFolder& folder,
                                                                              const QByteArray& target,
                                                                              const QByteArray& path,
                                                                              const QByteArray& text,
                                                                              std::optional<qint64> keptAt) const
{
    QByteArray temporary;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
        temporary = target + kTemporaryMark + QByteArray::number(qint64(::getpid())) + '-'
            + QByteArray::number(QRandomGenerator::global()->generate());
        descriptor = ::openat(folder.descriptor(), temporary.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno != EEXIST) {
            return {systemReason(errno)};
        }
    }
    if (descriptor < 0) {
        return {systemReason(EEXIST)};
    }
    // Created 0600 whatever the umask says: what is read back must have exactly that mode.
    bool written = ::fchmod(descriptor, 0600) == 0 && atomicfilewrite::writeAll(descriptor, recoveryentry::encode(path, text));
    if (written && keptAt && *keptAt >= 0) {
        // A time that cannot be set leaves the text kept all the same, only offered as new.
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(*keptAt / 1'000'000'000), long(*keptAt % 1'000'000'000)}};
        ::futimens(descriptor, times);
    }
    written = written && ::fsync(descriptor) == 0;
    int error = written ? 0 : errno;
    if (::close(descriptor) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written) {
        // Before the entry is there for others to see: its lock shows them this process alive.
        holdProcessLock(folder.descriptor(), this->folder(), thisProcess());
    }
    if (written && ::renameat(folder.descriptor(), temporary.constData(), folder.descriptor(), target.constData()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlinkat(folder.descriptor(), temporary.constData(), 0);
        return {systemReason(error)};
    }
    ::fsync(folder.descriptor());
    return {};
}

QList<std::pair<QByteArray, QByteArray>> EditorWorkbenchRecoveryFolder::move(const QByteArray& from, const QByteArray& to) const
{
    QList<std::pair<QByteArray, QByteArray>> moved;
    if (from.isEmpty() || to.isEmpty() || !m_unavailable.isEmpty()) {
        return moved;
    }
    const PrivateFolder folder = open(false);
    if (!folder.isOpen()) {
        return moved;
    }
    QList<Entry> found;
    forEachName(folder, [&](const QByteArray& name) {
        if (!name.endsWith(kSuffix) || name.contains(kTemporaryMark) || name.count('.') > 2
            || (name.mid(name.indexOf('.') + 1) != m_writer + kSuffix && isOtherLiveWriter(folder.descriptor(), name))) {
            return;
        }
        if (std::optional<Entry> entry = read(folder.descriptor(), name);
            entry && (entry->path == from || entry->path.startsWith(from + '/'))) {
            found.append(std::move(*entry));
        }
    });
    for (const Entry& entry : std::as_const(found)) {
        // The same writer's entry for the new path; one already there is not written over.
        const QByteArray path = to + entry.path.mid(from.size());
        const QByteArray name = entryHash(path) + entry.name.mid(entry.name.indexOf('.'));
        struct stat existing {};
        if (::fstatat(folder.descriptor(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
            continue;
        }
        // The old entry goes only once the new one is on disk.
        if (writeEntry(folder, name, path, entry.text, entry.modifiedNanoseconds)) {
            ::unlinkat(folder.descriptor(), entry.name.constData(), 0);
            ::fsync(folder.descriptor());
            moved.append({entry.name, name});
        }
    }
    return moved;
}

std::optional<EditorWorkbenchRecoveryFolder::Entry> EditorWorkbenchRecoveryFolder::read(int folder, const QByteArray& name) const
{
    const auto passOver = [&](const QString& why) -> std::optional<Entry> {
        qCWarning(lcRecovery).noquote() << "recovery folder: the entry" << fileNameEncoding::displayText(name)
                                        << "is passed over:" << why;
        return std::nullopt;
    };
    const int descriptor = ::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return passOver(errno == ELOOP ? QStringLiteral("it is a symbolic link") : systemReason(errno));
    }
    struct stat status {};
    QString problem;
    if (::fstat(descriptor, &status) != 0) {
        problem = systemReason(errno);
    } else if (!S_ISREG(status.st_mode)) {
        problem = QStringLiteral("it is not a regular file");
    } else if (status.st_uid != ::geteuid()) {
        problem = QStringLiteral("it belongs to another user (uid %1)").arg(status.st_uid);
    } else if ((status.st_mode & 07777) != 0600) {
        problem = QStringLiteral("its mode is %1, not 0600").arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    } else if (status.st_nlink != 1) {
        problem = QStringLiteral("it has %1 links").arg(qulonglong(status.st_nlink));
    } else if (qint64(status.st_size) > recoveryentry::kMaximumEntryBytes) {
        problem = QStringLiteral("%1 bytes, over the limit of %2").arg(qint64(status.st_size)).arg(recoveryentry::kMaximumEntryBytes);
    }
    QByteArray bytes;
    if (problem.isEmpty()) {
        // An entry that grows while it is read is held to the same limit.
        atomicfilewrite::ReadToEnd read =
            atomicfilewrite::readToEnd(descriptor, recoveryentry::kMaximumEntryBytes, qsizetype(status.st_size));
        if (read.error != 0) {
            problem = systemReason(read.error);
        } else if (read.overLimit) {
            problem = QStringLiteral("it grew over the limit of %1 bytes").arg(recoveryentry::kMaximumEntryBytes);
        }
        bytes = std::move(read.bytes);
    }
    ::close(descriptor);
    if (!problem.isEmpty()) {
        return passOver(problem);
    }
    auto parsed = recoveryentry::parse(bytes);
    if (const auto* malformed = std::get_if<recoveryentry::Malformed>(&parsed)) {
        return passOver(malformed->reason);
    }
    auto& entry = std::get<recoveryentry::Parsed>(parsed);
    return Entry{std::move(entry.path), std::move(entry.text),
                 qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec, name,
                 name.mid(name.indexOf('.') + 1) == m_writer + kSuffix};
}

std::optional<EditorWorkbenchRecoveryFolder::Entry> EditorWorkbenchRecoveryFolder::find(const QByteArray& path) const
{
    if (path.isEmpty() || !m_unavailable.isEmpty()) {
        return std::nullopt;
    }
    const PrivateFolder folder = open(false);
    if (!folder.isOpen()) {
        return std::nullopt;
    }
    std::optional<Entry> entry = read(folder.descriptor(), entryName(path));
    // Another path with the same hash is no entry of this one.
    if (entry && entry->path != path) {
        return std::nullopt;
    }
    return entry;
}

QList<EditorWorkbenchRecoveryFolder::Entry> EditorWorkbenchRecoveryFolder::offers(const QByteArray& path) const
{
    QList<Entry> found;
    if (path.isEmpty() || !m_unavailable.isEmpty()) {
        return found;
    }
    const PrivateFolder folder = open(false);
    const QByteArray hash = entryHash(path) + '.';
    const QByteArray own = entryName(path);
    forEachName(folder, [&](const QByteArray& name) {
        if (!name.startsWith(hash) || !name.endsWith(kSuffix) || name.contains(kTemporaryMark)) {
            return;
        }
        const bool isOwn = name == own;
        if (!isOwn && (name.count('.') > 2 || isOtherLiveWriter(folder.descriptor(), name))) {
            return;
        }
        if (std::optional<Entry> entry = read(folder.descriptor(), name); entry && entry->path == path) {
            entry->own = isOwn;
            found.append(std::move(*entry));
        }
    });
    std::sort(found.begin(), found.end(), [](const Entry& first, const Entry& second) {
        return first.modifiedNanoseconds > second.modifiedNanoseconds;
    });
    return found;
}

void EditorWorkbenchRecoveryFolder::removeOffered(const QList<Entry>& offered) const
{
    if (offered.isEmpty() || !m_unavailable.isEmpty()) {
        return;
    }
    const PrivateFolder folder = open(false);
    if (!folder.isOpen()) {
        return;
    }
    for (const Entry& entry : offered) {
        // Still the same writer's entry for the same file, and still not another running writer's.
        if (entry.name.isEmpty() || entry.name.contains('/') || (!entry.own && isOtherLiveWriter(folder.descriptor(), entry.name))) {
            continue;
        }
        if (const std::optional<Entry> present = read(folder.descriptor(), entry.name); present && present->path == entry.path) {
            ::unlinkat(folder.descriptor(), entry.name.constData(), 0);
        }
    }
}

std::optional<EditorWorkbenchRecoveryFolder::Entry> EditorWorkbenchRecoveryFolder::setAside(const Entry& own) const
{
    if (!own.own || own.name != entryName(own.path) || !m_unavailable.isEmpty()) {
        return std::nullopt;
    }
    const PrivateFolder folder = open(false);
    if (!folder.isOpen()) {
        return std::nullopt;
    }
    // Named as a writer of this process that never writes again: a number no writer object is given.
    const QByteArray aside = thisProcess() + '-' + QByteArray::number(++writerNumbers);
    {
        QMutexLocker locker(&m_asideMutex);
        m_asideWriters.insert(aside);
    }
    const QByteArray name = entryHash(own.path) + '.' + aside + kSuffix;
    // The entry keeps its time: the texts of a file are offered newest first by it. The name is this
    // process's alone (its id, its start and a number it never gave before): nothing is there.
    if (::renameat(folder.descriptor(), own.name.constData(), folder.descriptor(), name.constData()) != 0
        || ::fsync(folder.descriptor()) != 0) {
        qCWarning(lcRecovery).noquote() << "recovery folder: the offered entry" << fileNameEncoding::displayText(own.name)
                                        << "could not be set aside:" << systemReason(errno);
        return std::nullopt;
    }
    Entry moved = own;
    moved.name = name;
    moved.own = false;
    return moved;
}

void EditorWorkbenchRecoveryFolder::remove(const QByteArray& path) const
{
    if (path.isEmpty() || !m_unavailable.isEmpty()) {
        return;
    }
    const PrivateFolder folder = open(false);
    if (folder.isOpen()) {
        const QByteArray name = entryName(path);
        if (const std::optional<Entry> entry = read(folder.descriptor(), name); entry && entry->path == path) {
            ::unlinkat(folder.descriptor(), name.constData(), 0);
        }
    }
}

QList<EditorWorkbenchRecoveryFolder::Entry> EditorWorkbenchRecoveryFolder::entries() const
{
    QList<Entry> found;
    if (!m_unavailable.isEmpty()) {
        return found;
    }
    const PrivateFolder folder = open(false);
    forEachName(folder, [&](const QByteArray& name) {
        if (name.endsWith(kSuffix)) {
            if (std::optional<Entry> read = this->read(folder.descriptor(), name)) {
                found.append(std::move(*read));
            }
        }
    });
    return found;
}

int EditorWorkbenchRecoveryFolder::removeTemporariesOfDeadWriters() const
{
    if (!m_unavailable.isEmpty()) {
        return 0;
    }
    const PrivateFolder folder = open(false);
    int removed = 0;
    const QByteArray own = thisProcess() + kAliveSuffix;
    QList<QByteArray> names;
    forEachName(folder, [&](const QByteArray& name) { names.append(name); });
    const auto hasEntries = [&](const QByteArray& process) {
        return std::any_of(names.cbegin(), names.cend(), [&](const QByteArray& name) {
            return name.endsWith(kSuffix) && name.contains('.' + process + '-');
        });
    };
    for (const QByteArray& name : std::as_const(names)) {
        if (name.endsWith(kAliveSuffix) && name != own && !hasEntries(name.chopped(kAliveSuffix.size()))) {
            // The lock of a process that is gone (no one holds it) and left no entry.
            const int descriptor = ::openat(folder.descriptor(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat status {};
            if (descriptor >= 0 && ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
                && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
                ::unlinkat(folder.descriptor(), name.constData(), 0);
            }
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            continue;
        }
        // "<hash>.recovered.tmp-<pid>-<number>", written by a keep that never got to its rename.
        const qsizetype mark = name.indexOf(kSuffix + kTemporaryMark);
        if (mark <= 0) {
            continue;
        }
        const QByteArray rest = name.mid(mark + kSuffix.size() + kTemporaryMark.size());
        const qsizetype dash = rest.indexOf('-');
        bool isNumber = false;
        const qint64 pid = dash > 0 ? rest.left(dash).toLongLong(&isNumber) : 0;
        if (!isNumber || pid == qint64(::getpid()) || isProcessAlive(pid)) {
            continue;
        }
        struct stat status {};
        if (::fstatat(folder.descriptor(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)
            && status.st_uid == ::geteuid() && ::unlinkat(folder.descriptor(), name.constData(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

} // namespace kestrova
