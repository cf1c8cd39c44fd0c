#include "EditorWorkbench/EditorWorkbenchFileAttributes.h"

#include <QList>

#include <functional>
#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__) || defined(__APPLE__)
#include <sys/xattr.h>
#endif
#if defined(__APPLE__)
#include <sys/acl.h>
#endif

namespace kestrova::atomicfilewrite {

#if defined(__linux__) || defined(__APPLE__)

namespace {

// A list of names or a value, read through `call(buffer, size)`: asked for its size first, and asked
// again while it grows between the two calls. None with errno set when it cannot be read.
std::optional<QByteArray> readGrowing(const std::function<ssize_t(char*, size_t)>& call)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) {
            return std::nullopt;
        }
        QByteArray buffer(qsizetype(size), Qt::Uninitialized);
        if (size == 0) {
            return buffer;
        }
        const ssize_t got = call(buffer.data(), size_t(size));
        if (got >= 0) {
            buffer.truncate(qsizetype(got));
            return buffer;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
    }
    errno = ERANGE;
    return std::nullopt;
}

QList<QByteArray> namesOf(const QByteArray& list)
{
    QList<QByteArray> names;
    for (const QByteArray& name : list.split('\0')) {
        if (!name.isEmpty()) {
            names.append(name);
        }
    }
    return names;
}

bool isUnsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// The file's side: its descriptor when it may be read, else its path through the open folder (a
// file the writer may write but not read still has attributes to keep).
struct Source {
    int descriptor = -1;
    QByteArray path;
    ~Source()
    {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
};

} // namespace

#endif

#if defined(__linux__)

AttributesCopied copyAttributes(int folder, const QByteArray& name, int copy)
{
    const QByteArray accessList("system.posix_acl_access");
    const QByteArray capabilities("security.capability");

    Source source;
    source.descriptor = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool byPath = false;
    if (source.descriptor < 0) {
        // Opened only to be named: its attributes are read by path, which needs no read permission.
        source.descriptor = ::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (source.descriptor < 0) {
            return AttributesCopied::accessNotKept;
        }
        source.path = "/proc/self/fd/" + QByteArray::number(source.descriptor);
        byPath = true;
    }
    const auto list = [&](char* buffer, size_t size) {
        return byPath ? ::listxattr(source.path.constData(), buffer, size) : ::flistxattr(source.descriptor, buffer, size);
    };
    const std::optional<QByteArray> listed = readGrowing(list);
    if (!listed && !isUnsupported(errno)) {
        return AttributesCopied::accessNotKept;
    }
    const QList<QByteArray> names = listed ? namesOf(*listed) : QList<QByteArray>();
    for (const QByteArray& attribute : names) {
        if (attribute == capabilities) {
            continue;
        }
        const std::optional<QByteArray> value = readGrowing([&](char* buffer, size_t size) {
            return byPath ? ::getxattr(source.path.constData(), attribute.constData(), buffer, size)
                          : ::fgetxattr(source.descriptor, attribute.constData(), buffer, size);
        });
        if (!value) {
            if (errno == ENODATA) {
                continue;
            }
            return attribute == accessList ? AttributesCopied::accessNotKept : AttributesCopied::attributeNotKept;
        }
        if (::fsetxattr(copy, attribute.constData(), value->constData(), size_t(value->size()), 0) != 0) {
            if (attribute == accessList) {
                return AttributesCopied::accessNotKept;
            }
            // A label the system gave the copy already (the same as the file's) needs no setting; any
            // other attribute this writer may not set would be lost with the file.
            const std::optional<QByteArray> own = readGrowing([&](char* buffer, size_t size) {
                return ::fgetxattr(copy, attribute.constData(), buffer, size);
            });
            if (!own || *own != *value) {
                return AttributesCopied::attributeNotKept;
            }
        }
    }
    // A copy made in a folder with a default access list got one of its own: the file had none.
    if (!names.contains(accessList)) {
        const std::optional<QByteArray> copyList = readGrowing(
            [copy](char* buffer, size_t size) { return ::flistxattr(copy, buffer, size); });
        if (!copyList && !isUnsupported(errno)) {
            return AttributesCopied::accessNotKept;
        }
        if (copyList && namesOf(*copyList).contains(accessList) && ::fremovexattr(copy, accessList.constData()) != 0
            && errno != ENODATA) {
            return AttributesCopied::accessNotKept;
        }
    }
    return AttributesCopied::kept;
}

#elif defined(__APPLE__)

AttributesCopied copyAttributes(int folder, const QByteArray& name, int copy)
{
    Source source;
    source.descriptor = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (source.descriptor < 0) {
        return AttributesCopied::accessNotKept;
    }
    const std::optional<QByteArray> listed = readGrowing(
        [&](char* buffer, size_t size) { return ::flistxattr(source.descriptor, buffer, size, 0); });
    if (!listed && !isUnsupported(errno)) {
        return AttributesCopied::accessNotKept;
    }
    for (const QByteArray& attribute : listed ? namesOf(*listed) : QList<QByteArray>()) {
        const std::optional<QByteArray> value = readGrowing([&](char* buffer, size_t size) {
            return ::fgetxattr(source.descriptor, attribute.constData(), buffer, size, 0, 0);
        });
        if (value) {
            ::fsetxattr(copy, attribute.constData(), value->constData(), size_t(value->size()), 0, 0);
        }
    }
    // The access list is no extended attribute here.
    const acl_t accessList = ::acl_get_fd_np(source.descriptor, ACL_TYPE_EXTENDED);
    if (accessList == nullptr) {
        return errno == ENOENT || isUnsupported(errno) ? AttributesCopied::kept : AttributesCopied::accessNotKept;
    }
    const bool set = ::acl_set_fd_np(copy, accessList, ACL_TYPE_EXTENDED) == 0;
    ::acl_free(accessList);
    return set ? AttributesCopied::kept : AttributesCopied::accessNotKept;
}

#else

AttributesCopied copyAttributes(int, const QByteArray&, int)
{
    return AttributesCopied::kept;
}

#endif

} // namespace kestrova::atomicfilewrite
