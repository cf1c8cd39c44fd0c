#pragma once

// Memory figures shared by the benchmarks: the process's resident size and the heap in use.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <malloc.h>

namespace kestrova::bench {

// The process's resident size in MiB (from /proc/self/statm), or 0 when it cannot be read.
inline double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

// The heap in use in MiB, by malloc's own count (small blocks and mapped ones).
inline double heapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

} // namespace kestrova::bench
