/*
 * Puts off a text view's completion and navigation requests to a later pass of the event loop with
 * a zero-length timer. Both functions record the asked place during the call itself and hand it to
 * the timer's lambda, which starts the detached request with it.
 */
#include "EditorUI/BasicEditorSurfaceRequests.h"

#include "EditorUI/EditorCoordinator.h"

#include "AppMessaging/TaskSupport.h"

#include <QTimer>

#include <algorithm>

namespace kestrova {

void requestBasicEditorCompletionLater(QObject* context, const QPointer<EditorCoordinator>& coordinator,
                                       qint64 offset, const QString& taskName)
{
    if (!coordinator) {
        return;
    }
    // Where the user is as the key is pressed: keys handled before the request runs count as moves.
    EditorCoordinator::AskedPlace asked = coordinator->askedPlaceNow();
    // Qt drops the call if `context` is destroyed first. The coordinator may go on its own, so the
    // lambda tests its pointer again.
    QTimer::singleShot(0, context, [coordinator, offset, taskName, asked = std::move(asked)] {
        if (coordinator) {
            const std::optional<QString> noCharacter;
            startDetached(coordinator->requestCompletion(offset, CompletionTriggerKind::invoked, noCharacter, asked),
                          taskName);
        }
    });
}

void requestBasicEditorNavigationLater(QObject* context, const QPointer<EditorCoordinator>& coordinator,
                                       qint64 offset, bool references, const QString& taskName)
{
    if (!coordinator) {
        return;
    }
    // Goes before askedPlaceNow(), so that the recorded selection is the moved caret, which the
    // lambda reads back as `caret`. A negative offset becomes 0.
    coordinator->updateSelection(std::max<qint64>(offset, 0), 0);
    EditorCoordinator::AskedPlace asked = coordinator->askedPlaceNow();
    QTimer::singleShot(0, context, [coordinator, references, taskName, asked = std::move(asked)] {
        if (!coordinator) {
            return;
        }
        const qint64 caret = asked.selection.location;
        if (references) {
            startDetached(coordinator->requestReferences(caret, true, asked), taskName);
        } else {
            startDetached(coordinator->requestDefinition(caret, asked), taskName);
        }
    });
}

} // namespace kestrova
