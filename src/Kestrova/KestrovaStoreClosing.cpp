// Closing areas and the window without ending a running program unasked or losing editor texts
// that are not on disk.

#include "Kestrova/KestrovaStore.h"

#include "EditorWorkbench/EditorWorkbenchClosing.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "Kestrova/KestrovaStoreSupport.h"

namespace kestrova {

namespace {

// Runs `proceed` once the user agreed to end the running programs (at once when none runs, or when
// there is nobody to ask), else `kept`.
void askBeforeEnding(const KestrovaRunningPrograms& running, const KestrovaRunningProgramsPrompt& prompt,
                     std::function<void()> proceed, std::function<void()> kept)
{
    if (running.programs.isEmpty() || !prompt) {
        proceed();
        return;
    }
    // Both callbacks move into the answer handler, so a prompt may answer after this function has
    // returned. `kept` may be empty, as it is when a single area closes, but `proceed` is called
    // unchecked and must hold a function.
    prompt(running, [proceed = std::move(proceed), kept = std::move(kept)](bool endThem) {
        if (endThem) {
            proceed();
        } else if (kept) {
            kept();
        }
    });
}

} // namespace

// Lists one entry per pane with a program, areas in the given order and panes in layout order, so
// a program running in two panes appears twice. With `nameAreas`, "vim" in an area titled "Api"
// becomes "vim (in “Api”)". Without sessions the list stays empty, which makes askBeforeEnding
// proceed without a question.
KestrovaRunningPrograms KestrovaStore::runningPrograms(const QList<KestrovaWorkspaceArea>& areas, bool nameAreas) const
{
    KestrovaRunningPrograms running;
    if (!m_sessions) {
        return running;
    }
    for (const KestrovaWorkspaceArea& area : areas) {
        for (const TerminalPaneID& pane : kestrovastore::paneIDsInOrder(area.terminalLayout)) {
            const QString program = m_sessions->runningProgram(pane.rawValue);
            if (program.isEmpty()) {
                continue;
            }
            running.programs.append(nameAreas ? QStringLiteral("%1 (in \u201c%2\u201d)").arg(program, area.title) : program);
        }
    }
    return running;
}

void KestrovaStore::requestCloseWorkspaceArea(const QUuid& id)
{
    const std::optional<qsizetype> index = indexOfArea(id);
    KestrovaRunningPrograms running;
    // An unknown id leaves `running` empty, so no question about programs is asked and the request
    // still goes on to closeWorkspaceArea.
    if (index) {
        running = runningPrograms({m_workspaceAreas[*index]}, false);
        running.areaTitle = m_workspaceAreas[*index].title;
    }
    const QPointer<KestrovaStore> self(this);
    askBeforeEnding(running, runningProgramsPrompt, [self, id] {
        if (!self) {
            return;
        }
        // Looked up only after the programs question is settled, so the document keys are those
        // open at that moment. An area without a workbench passes a null pointer with an empty key
        // list.
        EditorWorkbenchStore* workbench = self->m_editorWorkbenches.value(id);
        closeKeepingUnsavedEdits({{workbench, workbench ? workbench->openDocumentKeys() : QList<QUrl>()}},
                                 self->unsavedEditsPrompt, QStringLiteral("closeWorkbench"), [self, id] {
                                     // The store is checked again because it may have gone while
                                     // the unsaved edits were being dealt with.
                                     if (self) {
                                         self->closeWorkspaceArea(id);
                                     }
                                 });
    }, {});
}

void KestrovaStore::keepUnsavedEditorTexts()
{
    for (EditorWorkbenchStore* workbench : std::as_const(m_editorWorkbenches)) {
        workbench->keepUnsavedTexts();
    }
}

// Asks about programs first and unsaved edits second. `kept` is handed to both steps, since either
// can leave the window open. If the store is gone by the first answer, neither callback runs.
void KestrovaStore::requestWindowClose(std::function<void()> close, std::function<void()> kept)
{
    const QPointer<KestrovaStore> self(this);
    askBeforeEnding(runningPrograms(m_workspaceAreas, true), runningProgramsPrompt,
                    [self, close, kept] {
                        if (!self) {
                            return;
                        }
                        // Collected after the first answer rather than before the question, so
                        // documents opened or closed in between are counted correctly.
                        QList<EditorWorkbenchClosingDocuments> documents;
                        for (EditorWorkbenchStore* workbench : std::as_const(self->m_editorWorkbenches)) {
                            documents.append({workbench, workbench->openDocumentKeys()});
                        }
                        closeKeepingUnsavedEdits(documents, self->unsavedEditsPrompt, QStringLiteral("closeWorkbench"),
                                                 close, kept);
                    },
                    kept);
}

} // namespace kestrova
