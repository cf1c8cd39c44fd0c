#pragma once

#include <QPointer>
#include <QString>

class QObject;

namespace kestrova {

class EditorCoordinator;

// What the editor's surfaces (the full editor and the embedded one) ask of their coordinator when
// the text view reports a completion, definition or references key. Both run on a later turn, so
// that the text view's key handling returns first; `taskName` names the detached task in logs.

// Completion invoked at `offset`.
void requestBasicEditorCompletionLater(QObject* context, const QPointer<EditorCoordinator>& coordinator,
                                       qint64 offset, const QString& taskName);

// The caret moves to `offset` at once; the definition, or with `references` the references, at the
// caret are asked for on the later turn.
void requestBasicEditorNavigationLater(QObject* context, const QPointer<EditorCoordinator>& coordinator,
                                       qint64 offset, bool references, const QString& taskName);

} // namespace kestrova
