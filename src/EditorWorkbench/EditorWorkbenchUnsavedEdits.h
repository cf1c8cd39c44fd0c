#pragma once

#include "EditorWorkbench/EditorWorkbenchSaveOutcome.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace kestrova {

// A document about to go away whose editor text is not on disk: its last save failed, or the file
// changed or went away outside and the editor's text was held back.
struct EditorWorkbenchUnsavedDocument {
    QUrl key;
    QString fileName;
    EditorWorkbenchSaveOutcome problem;
    // The user chose to save it before closing and that save failed too (the problem says why).
    bool saveFailedOnClosing = false;
    // A save cannot be done (its file now leads outside the workspace, a folder is at its name, the
    // file is append-only or immutable, its disk is read-only, the file or its folder may not be
    // written): its text can only be kept for recovery or let go.
    bool cannotBeSaved = false;
    // A save may well fail again for a cause that can pass (its last save found the disk full): Save
    // is still offered, but keeping the text for recovery comes first.
    bool saveMayFail = false;
    // Why not, or why it may fail, in a few words ("it now leads outside the workspace").
    QString whyNotSavable;

    static QString ledOutside() { return QStringLiteral("it now leads outside the workspace"); }
    static QString diskFull() { return QStringLiteral("the disk is full"); }

    bool operator==(const EditorWorkbenchUnsavedDocument&) const = default;
};

// What the user chose for such documents: write the editor's text (over whatever the file holds
// now; a document that cannot be saved is kept for recovery instead), close keeping the texts for
// recovery only (offered when their files open again), let the edits go, or keep everything open.
enum class EditorWorkbenchUnsavedEditsChoice { save, keepForRecovery, discard, cancel };

using EditorWorkbenchUnsavedEditsAnswer = std::function<void(EditorWorkbenchUnsavedEditsChoice)>;
// Asks the user about the documents and answers once, now or later.
using EditorWorkbenchUnsavedEditsPrompt =
    std::function<void(const QList<EditorWorkbenchUnsavedDocument>&, EditorWorkbenchUnsavedEditsAnswer)>;

} // namespace kestrova
