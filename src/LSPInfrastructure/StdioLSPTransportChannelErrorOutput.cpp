// A server's standard error: read line by line as it comes, the last lines kept for telling the user
// why a server ended.
#include "LSPInfrastructure/StdioLSPTransportChannel.h"

namespace kestrova {

void StdioLSPTransport::Channel::appendErrorLine(const QByteArray& raw)
{
    QString line = QString::fromUtf8(raw).trimmed();
    // A line of 1200 characters is kept as its first 1000 and the ellipsis, 1001 in all. Trimming
    // came first, so surrounding blanks do not count.
    if (line.size() > StdioLSPTransport::kMaximumErrorLineLength) {
        line = line.left(StdioLSPTransport::kMaximumErrorLineLength) + QStringLiteral("…");
    }
    if (line.isEmpty()) {
        return;
    }
    qCInfo(lcLanguageServerErrorOutput).noquote() << logName << line;
    errorLines.append(line);
    // Both lists grow and shrink together under `errorMutex`, which the caller holds, so the time
    // at an index is that of the line at the same index.
    errorLineTimes.append(stdiotransport::monotonicMilliseconds());
    while (errorLines.size() > StdioLSPTransport::kMaximumErrorLines) {
        errorLines.removeFirst();
        errorLineTimes.removeFirst();
    }
}

void StdioLSPTransport::Channel::readErrors()
{
    char chunk[4096];
    while (awaitReadable(errors)) {
        const ssize_t n = ::read(errors, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        std::lock_guard lock(errorMutex);
        errorPartial.append(chunk, n);
        qsizetype newline;
        while ((newline = errorPartial.indexOf('\n')) >= 0) {
            appendErrorLine(errorPartial.first(newline));
            errorPartial.remove(0, newline + 1);
        }
        // A server that writes without line breaks must not grow the buffer for ever: past 4000
        // bytes the piece is taken as a line, and what follows starts another.
        if (errorPartial.size() > StdioLSPTransport::kMaximumErrorLineLength * 4) {
            appendErrorLine(errorPartial);
            errorPartial.clear();
        }
    }
    std::lock_guard lock(errorMutex);
    if (!errorPartial.isEmpty()) {
        appendErrorLine(errorPartial);
        errorPartial.clear();
    }
    // Set only after the unfinished last line has been added, under the same lock, so whoever
    // `awaitErrorOutput` lets go finds every line.
    errorsDone = true;
    errorsEndedAt = stdiotransport::monotonicMilliseconds();
    errorOutputEnded.notify_all();
}

void StdioLSPTransport::Channel::awaitErrorOutput()
{
    // Returns at once when the error output has already ended, and after half a second even if
    // something still holds it open.
    std::unique_lock lock(errorMutex);
    errorOutputEnded.wait_for(lock, std::chrono::milliseconds(500), [this] { return errorsDone; });
}

} // namespace kestrova
