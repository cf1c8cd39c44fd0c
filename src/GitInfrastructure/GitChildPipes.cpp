/*
 * Empties a child's pipe into a bounded buffer and signals an event descriptor. Reading ends
 * without blocking only if the descriptor is non-blocking.
 */
#include "GitInfrastructure/GitChildPipes.h"

#include <algorithm>
#include <cerrno>

namespace kestrova::gitpipes {

bool drain(int fd, QByteArray& into, qsizetype keepAtMost)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // With 10 bytes to keep and 8 held, a read of 5 appends 2; a buffer already full
            // appends none.
            into.append(buffer, std::min<qsizetype>(n, std::max<qsizetype>(keepAtMost - into.size(), 0)));
            if (into.size() >= keepAtMost) {
                // Full: the caller looks at what it has before reading on.
                return true;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        return false;
    }
}

void wake(int eventFd)
{
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof one);
}

} // namespace kestrova::gitpipes
