#pragma once

// Rewriting a file in place, for the atomic write (see EditorWorkbenchAtomicFileWrite.h): the road
// of a file with several names, or of another owner, or in a folder where no copy can be made.

#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"

#include <fcntl.h>

namespace kestrova::atomicfilewrite {

enum class InPlace {
    written,
    // The file was not the one the caller read when its first byte was about to be written, and
    // nothing was written.
    changed,
    // Another writer wrote the file while its new bytes were written: what is there is not what
    // was written. Nothing is undone (that would write over the other writer's bytes too).
    clashed,
    // Nothing could be written (no room for the new bytes, say), or what was written was undone:
    // the file holds its old bytes.
    unchanged,
    // The write failed and the old bytes could not be put back either.
    torn,
    // The file was no longer where it may be written when its first byte was about to be written,
    // and nothing was written.
    outside,
};

// What an in-place write calls besides the system.
struct InPlaceHooks {
    // The folder the file is in (open) and its name there.
    int folder = AT_FDCWD;
    QByteArray name;
    WriteFunction write;
    // The bytes the file held when its complete copy was made (kept in that copy): a file that holds
    // others when it is opened in place was written meanwhile, and is not written.
    const QByteArray* before = nullptr;
    std::function<bool()> stillAsRead;
    // Whether the file is still where it may be written.
    std::function<bool()> mayWrite;
    std::function<void(Stage)> reached;
    TimeSetter setTimes;
    // Called right before the first new byte, after every check: false, and nothing is written.
    std::function<bool()> firstByteNext;
};

// A file with several names (hard links) is rewritten in place, so that it stays one file under
// all of them. The space for the new bytes is reserved first (without changing the file's size),
// so a disk too full for them leaves the file as it was; a write that fails past that point puts
// the old bytes back. The file is compared with what the caller read once its old bytes are read
// back, immediately before the first new byte is written, and what is there is compared with what
// was written afterwards. A read-back that comes up short (the file shrank since it was opened) is
// another writer's doing too. errno tells why the write did not happen.
InPlace writeInPlace(const QByteArray& bytes, const InPlaceHooks& hooks);

} // namespace kestrova::atomicfilewrite
