#pragma once

#include "EditorWorkbench/EditorWorkbenchUnsavedEdits.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

namespace kestrova {

class EditorWorkbenchStore;

// The documents of one workbench that a close would take away.
struct EditorWorkbenchClosingDocuments {
    QPointer<EditorWorkbenchStore> store;
    QList<QUrl> keys;
};

// Closes something that takes documents with it (a tab, an area, the window) without losing edits
// that are not on disk:
// 1. texts waiting for their autosave are written now (`reason` names the close in the log), and
//    the saves under way are waited for;
// 2. with every document on disk, `close` runs;
// 3. otherwise `prompt` asks once about all documents whose text is not on disk: "discard" runs
//    `close`, "save" writes each editor's text over its file and runs `close` once all of them
//    were written (a save that fails again leaves them open, showing why), "cancel" keeps them. A
//    "save" given after a document's file changed from what the question said (a deleted file put
//    back, say) writes nothing: the question is asked again as things now stand.
// `kept` runs whenever `close` does not (no prompt, cancel, a failed save). Both may run before this
// returns, when nothing has to be waited for.
void closeKeepingUnsavedEdits(const QList<EditorWorkbenchClosingDocuments>& documents,
                              const EditorWorkbenchUnsavedEditsPrompt& prompt, const QString& reason,
                              std::function<void()> close, std::function<void()> kept = {});

} // namespace kestrova
