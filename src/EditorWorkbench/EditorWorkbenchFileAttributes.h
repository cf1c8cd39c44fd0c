#pragma once

// A file's extended attributes, its access control list among them, given to the copy that is to take
// its place (see EditorWorkbenchAtomicFileWrite.h), so that the replaced file grants and is tagged as
// the old one was.

#include <QByteArray>

namespace kestrova::atomicfilewrite {

enum class AttributesCopied {
    // The copy carries every attribute the writer can see on the file (a writer other than root sees
    // no `trusted.*` attribute at all, and cannot keep those).
    kept,
    // An attribute the writer sees on the file could not be read, or the copy could not take it and
    // does not carry the same already: a replacement would lose it.
    // The file's access list could not be given to the copy, or the copy's own (inherited from a
    // folder's default list) could not be taken away, or the file's attributes could not be listed: a
    // replacement would grant other access than the file does.
    accessNotKept,
    attributeNotKept,
};

// Gives the copy open as `copy` the extended attributes of the file `name` in the open folder
// `folder`, and takes away an access list the copy has and the file has not. File capabilities are
// not copied: a write of new bytes clears them from a file as well.
AttributesCopied copyAttributes(int folder, const QByteArray& name, int copy);

} // namespace kestrova::atomicfilewrite
