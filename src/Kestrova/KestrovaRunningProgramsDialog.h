#pragma once

#include "Kestrova/KestrovaStore.h"

#include <functional>

class QMessageBox;
class QWidget;

namespace kestrova {

// The question before an area or the window closes while programs still run in its panes: it names
// them, and "Close" ends them with their panes while "Cancel" (the default, also Escape, closing the
// question or its window going away) keeps everything as it is. Modal to `parent`'s window; answers
// once.
QMessageBox* askAboutRunningPrograms(QWidget* parent, const KestrovaRunningPrograms& running,
                                     std::function<void(bool)> answer);

// The question's text: what closes and the programs it ends.
QString runningProgramsQuestion(const KestrovaRunningPrograms& running);

} // namespace kestrova
