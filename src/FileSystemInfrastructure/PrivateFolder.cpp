/*
 * Reaches a folder by walking down to it one component at a time, each opened relative to the
 * descriptor of the one above and then checked through its own descriptor. One object carries the
 * walk: its descriptor moves from parent to child, and a failed step closes it and leaves a reason
 * instead. The object that comes out owns the last descriptor, hands it on when moved and closes
 * it when destroyed.
 */
#include "FileSystemInfrastructure/PrivateFolder.h"

#include "FileSystemDomain/FileNameEncoding.h"

#include <QList>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString modeText(mode_t mode)
{
    // The mask drops the file type but keeps setuid, setgid and sticky: 040755 gives "0755".
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

// Why the open folder `descriptor` is unfit, or an empty string. `last`: closed to group and
// others too (tightened when `tighten`).
QString checkFolder(int descriptor, bool last, bool tighten)
{
    // The status comes from the open descriptor, so the folder judged is the one used afterwards,
    // whatever its name leads to by then.
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        return systemReason(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return QStringLiteral("it is not a folder");
    }
    if (info.st_uid != ::geteuid()) {
        return QStringLiteral("it belongs to another user (uid %1)").arg(info.st_uid);
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral("other users may write to it (mode %1)").arg(modeText(info.st_mode));
    }
    // Write bits were refused above, so only read and enter bits can be left: 0755 & 0077 is 0055,
    // which is refused or becomes 0700.
    if (last && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        if (!tighten) {
            return QStringLiteral("other users may read it (mode %1)").arg(modeText(info.st_mode));
        }
        if (::fchmod(descriptor, S_IRWXU) != 0) {
            return systemReason(errno);
        }
    }
    return {};
}

} // namespace

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_problem(std::move(other.m_problem))
{
}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_problem = std::move(other.m_problem);
    }
    return *this;
}

PrivateFolder::~PrivateFolder()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

PrivateFolder PrivateFolder::open(const QByteArray& base, const QByteArray& below, bool create, Base checkBase,
                                  bool tightenLast)
{
    PrivateFolder folder;
    const auto fail = [&folder](const QByteArray& name, const QString& why) {
        if (folder.m_descriptor >= 0) {
            ::close(std::exchange(folder.m_descriptor, -1));
        }
        // Both texts go in by one arg call, so a "%2" within the folder's name is not replaced.
        folder.m_problem = QStringLiteral("the folder %1 is not private: %2").arg(fileNameEncoding::displayText(name), why);
        return std::move(folder);
    };
    if (!base.startsWith('/') || base.contains('\0')) {
        return fail(base, QStringLiteral("it is not an absolute path"));
    }
    QList<QByteArray> components;
    for (const QByteArray& component : below.split('/')) {
        // "a//b/./c" gives a, b, c; a ".." is refused outright, as it would climb back out of a
        // checked folder.
        if (component.isEmpty() || component == ".") {
            continue;
        }
        if (component == ".." || component.contains('\0')) {
            return fail(base + '/' + below, QStringLiteral("it is not a plain path below %1").arg(fileNameEncoding::displayText(base)));
        }
        components.append(component);
    }
    folder.m_descriptor = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.m_descriptor < 0) {
        return fail(base, systemReason(errno));
    }
    if (checkBase == Base::ownedByUser || components.isEmpty()) {
        // With nothing below it the base is itself the last folder and is checked even for
        // `Base::trusted`; its mode is not changed, so 0755 is refused.
        if (const QString why = checkFolder(folder.m_descriptor, components.isEmpty(), false); !why.isEmpty()) {
            return fail(base, why);
        }
    }
    QByteArray path = base;
    for (qsizetype index = 0; index < components.size(); ++index) {
        const QByteArray& name = components.at(index);
        path += (path.endsWith('/') ? "" : "/") + name;
        // EEXIST is no failure: whether the entry is a folder is left to the openat below.
        if (create && ::mkdirat(folder.m_descriptor, name.constData(), S_IRWXU) != 0 && errno != EEXIST) {
            return fail(path, systemReason(errno));
        }
        const int next = ::openat(folder.m_descriptor, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Saved first, since the fstatat that looks for a link may overwrite errno.
            const int error = errno;
            struct stat link {};
            const bool isLink = ::fstatat(folder.m_descriptor, name.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(link.st_mode);
            return fail(path, isLink ? QStringLiteral("it is a symbolic link") : systemReason(error));
        }
        ::close(folder.m_descriptor);
        folder.m_descriptor = next;
        const bool last = index + 1 == components.size();
        if (const QString why = checkFolder(folder.m_descriptor, last, !last || tightenLast); !why.isEmpty()) {
            return fail(path, why);
        }
    }
    return folder;
}

} // namespace kestrova
