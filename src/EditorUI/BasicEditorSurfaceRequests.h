#pragma once

#include "EditorUI/BasicEditorTextSurface.h"
#include "EditorUI/EditorCoordinator.h"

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

// The text view's requests that both surfaces route alike: scrolling, completion (asked for, keys
// while the list is open, refiltering as the text changes), smart edits, definitions and references.
// `Surface` offers coordinator(), handleScroll, requestCompletion and requestNavigation.
template <typename Surface>
void routeBasicEditorSurfaceRequests(BasicEditorTextSurfaceValues& text, const QPointer<Surface>& self)
{
    text.onScrollChange = [self](QPointF origin) {
        if (self) {
            self->handleScroll(origin);
        }
    };
    text.onCompletionRequest = [self](qint64 offset) {
        if (self) {
            self->requestCompletion(offset);
        }
    };
    text.onCompletionKey = [self](const QString& key) -> BasicEditorCompletionKeyResult {
        if (!self || !self->coordinator()) {
            return BasicEditorCompletionKeyResult::ignored();
        }
        return self->coordinator()->handleCompletionKey(key);
    };
    text.onSmartEdit = [self](EditorSmartEditCommand command, EditorSelection selection) -> std::optional<EditorSmartEdit> {
        if (!self || !self->coordinator()) {
            return std::nullopt;
        }
        return self->coordinator()->smartEdit(command, selection.location, selection.length);
    };
    text.onDefinitionRequest = [self](qint64 offset) {
        if (self) {
            self->requestNavigation(offset, false);
        }
    };
    text.onReferencesRequest = [self](qint64 offset) {
        if (self) {
            self->requestNavigation(offset, true);
        }
    };
    text.onTextDidChange = [self](qint64 offset) {
        if (self && self->coordinator()) {
            self->coordinator()->refilterCompletion(offset);
        }
    };
}

} // namespace kestrova
