// Closing areas and the window without losing editor texts that are not on disk.

#include "Kestrova/KestrovaStore.h"

#include "EditorWorkbench/EditorWorkbenchClosing.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"

namespace kestrova {

void KestrovaStore::requestCloseWorkspaceArea(const QUuid& id)
{
    EditorWorkbenchStore* workbench = m_editorWorkbenches.value(id);
    const QPointer<KestrovaStore> self(this);
    closeKeepingUnsavedEdits({{workbench, workbench ? workbench->openDocumentKeys() : QList<QUrl>()}},
                             unsavedEditsPrompt, QStringLiteral("closeWorkbench"), [self, id] {
                                 if (self) {
                                     self->closeWorkspaceArea(id);
                                 }
                             });
}

void KestrovaStore::keepUnsavedEditorTexts()
{
    for (EditorWorkbenchStore* workbench : std::as_const(m_editorWorkbenches)) {
        workbench->keepUnsavedTexts();
    }
}

void KestrovaStore::requestWindowClose(std::function<void()> close, std::function<void()> kept)
{
    QList<EditorWorkbenchClosingDocuments> documents;
    for (EditorWorkbenchStore* workbench : std::as_const(m_editorWorkbenches)) {
        documents.append({workbench, workbench->openDocumentKeys()});
    }
    closeKeepingUnsavedEdits(documents, unsavedEditsPrompt, QStringLiteral("closeWorkbench"), std::move(close),
                             std::move(kept));
}

} // namespace kestrova
