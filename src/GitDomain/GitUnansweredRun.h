#pragma once

#include <QStringList>
#include <QUrl>

namespace kestrova {

// A git run the application started by itself that had not ended when its time was up, and was
// stopped with everything it had started (git waiting on a FIFO, a lock, a network mount, ...).
struct GitUnansweredRun {
    QUrl folder; // where it ran: a repository's folder, or a folder discovery probed
    QStringList arguments; // git's own command, without the options every run carries
    qint64 limitMilliseconds = 0;
    // The git folder of the repository the run opened, when known (a probe's): every folder that
    // leads to it waits on the same thing.
    QUrl repository;
    bool operator==(const GitUnansweredRun&) const = default;
};

} // namespace kestrova
