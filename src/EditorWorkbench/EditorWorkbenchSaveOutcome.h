#pragma once

#include <QString>

namespace kestrova {

// How a save treats a file that changed since the editor last read or wrote it: `checked` leaves
// such a file alone and says so; `overwrite` writes the editor's text over it (the user chose so).
enum class EditorWorkbenchSaveMode { checked, overwrite };

// What became of one save of a document's text.
struct EditorWorkbenchSaveOutcome {
    enum class Kind {
        saved,
        // Nothing was written; `message` says why (permission, no space, folder gone, ...).
        failed,
        // Left alone: someone else changed the file since the editor last read or wrote it.
        changedOutside,
        // Left alone: the file was deleted or moved away since the editor last read or wrote it.
        removedOutside,
    };

    Kind kind = Kind::saved;
    QString message;
    // For a text that is not on disk: why it could not be kept for recovery either, when it could
    // not (it then lives in the editor only, and `message` says so too).
    QString notKept;
    // For a file gone outside: the editor held no edits of it, so nothing of the editor's is lost
    // with it (its text was the file's own).
    bool noEdits = false;
    // For a failed save: the system's error the write met (ENOSPC for a full disk, say), 0 when it
    // failed before reaching the file system.
    int error = 0;

    static EditorWorkbenchSaveOutcome saved() { return {}; }
    static EditorWorkbenchSaveOutcome failed(QString message, int error = 0)
    {
        return {Kind::failed, std::move(message), {}, false, error};
    }
    static EditorWorkbenchSaveOutcome changedOutside(QString message)
    {
        return {Kind::changedOutside, std::move(message), {}, false};
    }
    static EditorWorkbenchSaveOutcome removedOutside(QString message)
    {
        return {Kind::removedOutside, std::move(message), {}, false};
    }
    static EditorWorkbenchSaveOutcome removedWithoutEdits(QString message)
    {
        return {Kind::removedOutside, std::move(message), {}, true};
    }
    // The editor's text is not on disk (the user may lose it).
    bool isUnsaved() const { return kind != Kind::saved && !noEdits; }

    bool operator==(const EditorWorkbenchSaveOutcome&) const = default;
};

// A document's file compared with what the editor last read or wrote.
enum class EditorWorkbenchDiskState { unchanged, changed, removed };

} // namespace kestrova
