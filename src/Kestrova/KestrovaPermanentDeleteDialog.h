#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

namespace kestrova {

// Asks whether items that the trash refused may be deleted for good, in a message box modal to the
// window of `parent`, with No as the default. Answers true only for Yes; closing the box, or the window
// going away, answers false. The question is awaited on the event loop, without a loop of its own;
// without a parent the answer is false at once.
QCoro::Task<bool> askToDeletePermanently(QPointer<QWidget> parent, QStringList names);

// The question's text for these names: at most ten are listed.
QString permanentDeleteQuestion(const QStringList& names);

} // namespace kestrova
