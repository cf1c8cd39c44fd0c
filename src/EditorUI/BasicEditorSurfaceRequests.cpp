#include "EditorUI/BasicEditorSurfaceRequests.h"

#include "EditorUI/EditorCoordinator.h"

#include "AppMessaging/TaskSupport.h"

#include <QTimer>

#include <algorithm>

namespace kestrova {

void requestBasicEditorCompletionLater(QObject* context, const QPointer<EditorCoordinator>& coordinator,
                                       qint64 offset, const QString& taskName)
{
    QTimer::singleShot(0, context, [coordinator, offset, taskName] {
        if (coordinator) {
            const std::optional<QString> noCharacter;
            startDetached(coordinator->requestCompletion(offset, CompletionTriggerKind::invoked, noCharacter),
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
    coordinator->updateSelection(std::max<qint64>(offset, 0), 0);
    QTimer::singleShot(0, context, [coordinator, references, taskName] {
        if (!coordinator) {
            return;
        }
        const qint64 caret = coordinator->documentSession().selection().location;
        if (references) {
            startDetached(coordinator->requestReferences(caret, true), taskName);
        } else {
            startDetached(coordinator->requestDefinition(caret), taskName);
        }
    });
}

} // namespace kestrova
