#pragma once

// The descriptors and pipes a git child is started with and read through, owned so that every road
// out of a run closes them.

#include <QByteArray>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kestrova::gitpipes {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int* receive() { return &m_fd; }
    void reset()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
    bool open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
        *read.receive() = fds[0];
        *write.receive() = fds[1];
        return true;
    }
};

// Reads what is available, keeping at most `keepAtMost` bytes in `into` (what comes past that is read
// and dropped, so the writer is never held up); false once the pipe has reached its end (or failed).
bool drain(int fd, QByteArray& into, qsizetype keepAtMost);

// Wakes a poll waiting on the event descriptor `eventFd`.
void wake(int eventFd);

} // namespace kestrova::gitpipes
