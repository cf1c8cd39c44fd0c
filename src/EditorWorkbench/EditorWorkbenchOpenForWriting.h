#pragma once

#include <QByteArray>

#include <functional>

#include <sys/stat.h>

namespace kestrova::openforwriting {

// `::fcntl(descriptor, F_SETLEASE, type)`, replaceable so that tests can refuse a lease as a file
// system without leases does.
using LeaseSetter = std::function<int(int descriptor, int type)>;

// Whether a program holds the file `name` in `folder` (the file `file` describes) open for writing, so
// that a save must keep the file it writes to. The kernel's read lease answers at once, for any
// process of any user (this one's own descriptors count too): it is refused while the file is open
// for writing anywhere. Where the kernel grants none (another user's file, a file system without
// leases, leases turned off, another program's lease on the file), the descriptors of every other
// process this user may look into (any, for root) are looked at under /proc.
bool heldOpenForWriting(int folder, const QByteArray& name, const struct stat& file, const LeaseSetter& setLease = {});

} // namespace kestrova::openforwriting
