#pragma once

#include "EditorUI/BasicEditorRenderSnapshot.h"
#include "EditorUI/BasicEditorTextSurface.h"
#include "EditorUI/EditorCoordinator.h"

#include <QPointer>
#include <QString>

#include <optional>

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

// The text view's values that both surfaces take alike from the coordinator and the render's
// snapshot, with the requests above routed to `self`, selection changes and an applied view state to
// the coordinator, and an applied selection to `self`'s selectionApplied. A selection left to apply
// after accepting a completion goes before `requestedSelection` and holds back the requested view
// state. The caller sets the layout mode, the theme, the width, the diagnostics and what follows the
// caret.
template <typename Surface>
BasicEditorTextSurfaceValues basicEditorTextValues(EditorCoordinator& coordinator,
                                                   const BasicEditorRenderSnapshot& snapshot,
                                                   const std::optional<EditorSelection>& completionSelection,
                                                   const std::optional<EditorSelection>& requestedSelection,
                                                   const QPointer<Surface>& self)
{
    BasicEditorTextSurfaceValues text;
    text.coordinator = &coordinator;
    text.buffer = coordinator.sharedBuffer();
    text.isEditable = coordinator.isEditable();
    text.language = coordinator.document().language;
    text.contentRevision = coordinator.contentRevision();
    text.isCompletionVisible = coordinator.completionState().isActive();
    text.foldedRanges = coordinator.state().foldedRanges(snapshot.foldingRanges);
    text.requestedSelection = completionSelection ? completionSelection : requestedSelection;
    text.requestedViewState = completionSelection ? std::nullopt : coordinator.requestedViewState();
    text.requestedFocus = coordinator.requestedFocus();
    routeBasicEditorSurfaceRequests(text, self);
    text.onSelectionChange = [self](EditorSelection selection) {
        if (self && self->coordinator()) {
            self->coordinator()->updateSelection(selection.location, selection.length);
        }
    };
    text.onSelectionApplied = [self] {
        if (self) {
            self->selectionApplied();
        }
    };
    text.onViewStateApplied = [self] {
        if (self && self->coordinator()) {
            self->coordinator()->clearRequestedViewState();
        }
    };
    return text;
}

} // namespace kestrova
