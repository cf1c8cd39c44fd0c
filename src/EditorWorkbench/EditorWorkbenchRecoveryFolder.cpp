#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

const QByteArray kHeader("kestrova recovered text 1\n");
const QByteArray kSuffix(".recovered");

bool writeAll(int descriptor, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        written += done;
    }
    return true;
}

// A folder of this user's that no one else may enter; made (with its parents) when missing.
bool privateFolder(const QByteArray& folder)
{
    struct stat status {};
    if (::lstat(folder.constData(), &status) != 0) {
        const qsizetype slash = folder.lastIndexOf('/');
        if (slash > 0) {
            const QByteArray parent = folder.left(slash);
            struct stat parentStatus {};
            if (::stat(parent.constData(), &parentStatus) != 0 && !privateFolder(parent)) {
                return false;
            }
        }
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (::lstat(folder.constData(), &status) != 0) {
            return false;
        }
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        return false;
    }
    return (status.st_mode & 0077) == 0 || ::chmod(folder.constData(), 0700) == 0;
}

} // namespace

EditorWorkbenchRecoveryFolder::EditorWorkbenchRecoveryFolder(QByteArray folder)
    : m_folder(std::move(folder))
{
    while (m_folder.size() > 1 && m_folder.endsWith('/')) {
        m_folder.chop(1);
    }
}

QByteArray EditorWorkbenchRecoveryFolder::defaultLocation()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    QByteArray base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = QByteArray(home) + "/.local/state";
    } else {
        base = "/tmp/kestrova-" + QByteArray::number(qulonglong(::geteuid())) + "/state";
    }
    return base + "/kestrova/recovered-texts";
}

bool EditorWorkbenchRecoveryFolder::makeFolder() const
{
    return !m_folder.isEmpty() && privateFolder(m_folder);
}

QByteArray EditorWorkbenchRecoveryFolder::entryPath(const QByteArray& path) const
{
    return m_folder + '/' + QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(40) + kSuffix;
}

bool EditorWorkbenchRecoveryFolder::keep(const QByteArray& path, const QByteArray& text) const
{
    if (path.isEmpty() || !makeFolder()) {
        return false;
    }
    const QByteArray target = entryPath(path);
    QByteArray temporary;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
        temporary = target + ".tmp-" + QByteArray::number(qint64(::getpid())) + '-'
            + QByteArray::number(QRandomGenerator::global()->generate());
        descriptor = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (descriptor < 0) {
        return false;
    }
    const QByteArray header = kHeader + QByteArray::number(path.size()) + '\n' + path + '\n';
    bool written = writeAll(descriptor, header) && writeAll(descriptor, text) && ::fsync(descriptor) == 0;
    written = ::close(descriptor) == 0 && written;
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    if (const int folder = ::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

std::optional<EditorWorkbenchRecoveryFolder::Entry> EditorWorkbenchRecoveryFolder::read(const QByteArray& file)
{
    const int descriptor = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) {
        return std::nullopt;
    }
    struct stat status {};
    QByteArray bytes;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        char chunk[65536];
        for (;;) {
            const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            bytes.append(chunk, qsizetype(count));
        }
    }
    ::close(descriptor);
    if (!bytes.startsWith(kHeader)) {
        return std::nullopt;
    }
    const qsizetype lengthEnd = bytes.indexOf('\n', kHeader.size());
    bool isNumber = false;
    const qsizetype length = lengthEnd > 0 ? bytes.mid(kHeader.size(), lengthEnd - kHeader.size()).toLongLong(&isNumber) : -1;
    if (!isNumber || length <= 0 || lengthEnd + 1 + length + 1 > bytes.size() || bytes.at(lengthEnd + 1 + length) != '\n') {
        return std::nullopt;
    }
    Entry entry;
    entry.path = bytes.mid(lengthEnd + 1, length);
    entry.text = bytes.mid(lengthEnd + 1 + length + 1);
    entry.modifiedNanoseconds = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    return entry;
}

std::optional<EditorWorkbenchRecoveryFolder::Entry> EditorWorkbenchRecoveryFolder::find(const QByteArray& path) const
{
    if (path.isEmpty() || m_folder.isEmpty()) {
        return std::nullopt;
    }
    std::optional<Entry> entry = read(entryPath(path));
    // Another path with the same hash is no entry of this one.
    if (entry && entry->path != path) {
        return std::nullopt;
    }
    return entry;
}

void EditorWorkbenchRecoveryFolder::remove(const QByteArray& path) const
{
    if (const std::optional<Entry> entry = find(path)) {
        ::unlink(entryPath(path).constData());
    }
}

QList<EditorWorkbenchRecoveryFolder::Entry> EditorWorkbenchRecoveryFolder::entries() const
{
    QList<Entry> found;
    DIR* directory = m_folder.isEmpty() ? nullptr : ::opendir(m_folder.constData());
    if (directory == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name.endsWith(kSuffix)) {
            if (std::optional<Entry> read = EditorWorkbenchRecoveryFolder::read(m_folder + '/' + name)) {
                found.append(std::move(*read));
            }
        }
    }
    ::closedir(directory);
    return found;
}

} // namespace kestrova
