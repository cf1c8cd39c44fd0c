/*
 * Moves a write's bytes from a source to a descriptor or into one array, with both paths holding
 * the source to its declared size; the array overload of `writeAll` wraps its bytes as a source,
 * so a single loop does all the writing.
 */
#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"

#include <cerrno>

#include <unistd.h>

namespace kestrova::atomicfilewrite {

ByteSource ByteSource::of(const QByteArray& bytes)
{
    // The lambda holds its own QByteArray, so the source may outlive the argument; empty bytes
    // succeed without calling the sink.
    return {bytes.size(), [bytes](const ByteSink& sink) { return bytes.isEmpty() || sink(QByteArrayView(bytes)); }};
}

std::optional<QByteArray> ByteSource::collect() const
{
    QByteArray whole;
    whole.reserve(size);
    const bool made = produce([&whole, this](QByteArrayView chunk) {
        // Checked before appending: with size 10 and 8 bytes held, a chunk of 3 stops the source.
        if (whole.size() + chunk.size() > size) {
            return false;
        }
        whole.append(chunk);
        return true;
    });
    if (!made || whole.size() != size) {
        return std::nullopt;
    }
    return whole;
}

bool writeAll(int descriptor, const ByteSource& source, const WriteFunction& write)
{
    // One chunk at a time, each written whole before the next is made.
    qint64 total = 0;
    // Kept apart from errno, which `produce` may change after the sink returns false.
    int failure = 0;
    const bool made = source.produce([&](QByteArrayView chunk) {
        total += chunk.size();
        // An overlong chunk is refused whole, but earlier chunks are already written.
        if (total > source.size) {
            failure = EIO;
            return false;
        }
        qsizetype written = 0;
        while (written < chunk.size()) {
            const size_t count = size_t(chunk.size() - written);
            const ssize_t done = write ? write(descriptor, chunk.data() + written, count)
                                       : ::write(descriptor, chunk.data() + written, count);
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done <= 0) {
                // A write that takes nothing has run out of room.
                failure = done == 0 ? ENOSPC : errno;
                return false;
            }
            written += done;
        }
        return true;
    });
    if (failure != 0) {
        errno = failure;
        return false;
    }
    // Catches a source that stopped early, say 7 bytes of 10.
    if (!made || total != source.size) {
        errno = EIO;
        return false;
    }
    return true;
}

bool writeAll(int descriptor, const QByteArray& bytes, const WriteFunction& write)
{
    return writeAll(descriptor, ByteSource::of(bytes), write);
}

} // namespace kestrova::atomicfilewrite
