#pragma once

#include "EditorWorkbench/EditorWorkbenchUnsavedEdits.h"

class QMessageBox;
class QWidget;

namespace kestrova {

// The question before documents whose text is not on disk go away: "Save", "Don't Save" or
// "Cancel", modal to `parent`'s window. The answer comes once, when a button is pressed ("Cancel"
// also for Escape, closing the question, or the question going away with its window).
QMessageBox* askAboutUnsavedEdits(QWidget* parent, const QList<EditorWorkbenchUnsavedDocument>& documents,
                                  EditorWorkbenchUnsavedEditsAnswer answer);

} // namespace kestrova
