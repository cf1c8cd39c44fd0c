// The editor's text area: the painted text view of one document, fed with the coordinator's values on
// every render and reporting scrolling, edits, caret, selection and key commands through callbacks.
#pragma once

#include "EditorUI/BasicEditorCompletionKeyResult.h"
#include "EditorUI/BasicEditorDiagnosticMarks.h"
#include "EditorUI/EditorLineLayoutMode.h"
#include "EditorUI/EditorThemePalette.h"

#include "EditorDomain/EditorLanguageIdentifier.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/EditorViewState.h"
#include "EditorEngine/EditorSmartEditCommand.h"
#include "EditorEngine/FoldingRange.h"
#include "EditorDomain/EditorDecoration.h"
#include "EditorEngine/TextBuffer.h"

#include <memory>
#include "EditorEngine/EditorSmartEdit.h"
#include "EditorEngine/TextEditResult.h"
#include "FocusManagement/FocusRegistry.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace kestrova {

class EditorCoordinator;
class BasicEditorKeyHandlingTextView;
class BasicEditorNativeTextViewCoordinator;

// One render's values for the text surface. Offsets in the callbacks are UTF-16 offsets into the
// document; selections are (location, length) in UTF-16 units.
struct BasicEditorTextSurfaceValues {
    // The document's coordinator: the text is read from it and the user's edits are written into it
    // (its text-change flow runs once per write).
    QPointer<EditorCoordinator> coordinator;
    // The coordinator's text with its line index (the session's buffer object, held by reference so that
    // the values never keep a copy of the text alive).
    std::shared_ptr<const TextBuffer> buffer = std::make_shared<const TextBuffer>();
    EditorLineLayoutMode mode = EditorLineLayoutMode::horizontalScroll;
    EditorThemePalette theme;
    bool isEditable = true;
    EditorLanguageIdentifier language = EditorLanguageIdentifier::plaintext;
    // The coordinator's content revision: a new value means the text may have changed.
    qint64 contentRevision = 0;
    bool isCompletionVisible = false;
    // The width of the text area (wrapped rows fill it).
    double viewportWidth = 0;
    // The collapsed folds: their lines after the first take no room.
    QList<FoldingRange> foldedRanges;
    // The coordinator's diagnostics as drawn, in the offsets of `buffer`.
    BasicEditorDiagnosticMarkUpdate diagnostics;
    // One-shot requests, applied on every render until reported applied.
    std::optional<EditorSelection> requestedSelection;
    std::optional<EditorViewState> requestedViewState;
    // Carried out once per request id.
    std::optional<FocusRequest> requestedFocus;

    // The scroll origin (x, y) changed.
    std::function<void(QPointF)> onScrollChange;
    // Control+Space: completion at the caret.
    std::function<void(qint64)> onCompletionRequest;
    // A key name ("up", "down", "return", "tab", "backtab", "escape"...) offered to the completion list.
    std::function<BasicEditorCompletionKeyResult(const QString&)> onCompletionKey;
    // Newline, indent or outdent on the selection, worked out on the document's text for the view to
    // make; none leaves the key to the text view.
    std::function<std::optional<EditorSmartEdit>(EditorSmartEditCommand, EditorSelection)> onSmartEdit;
    std::function<void(qint64)> onDefinitionRequest;
    std::function<void(qint64)> onReferencesRequest;
    // A user edit, with the caret offset after it.
    std::function<void(qint64)> onTextDidChange;
    // Where the completion list goes: below the caret, in visible-area coordinates.
    std::function<void(QPointF)> onCaretRectChange;
    std::function<void(EditorSelection)> onSelectionChange;
    std::function<void()> onSelectionApplied;
    std::function<void()> onViewStateApplied;
};

// The text surface: hosts the key-handling text view and its coordinator and brings them in line with
// each render's values. It holds no document state of its own: edits go to the coordinator through the
// text binding, everything else through the callbacks.
class BasicEditorTextSurface final : public QWidget {
    Q_OBJECT
public:
    // Lines coloured above and below the visible ones.
    static constexpr qint64 kSyntaxContextLines = 12;

    explicit BasicEditorTextSurface(BasicEditorTextSurfaceValues values, QWidget* parent = nullptr);
    ~BasicEditorTextSurface() override;

    // Applies the values of a new render.
    void setValues(BasicEditorTextSurfaceValues values);
    const BasicEditorTextSurfaceValues& values() const { return m_values; }

    BasicEditorKeyHandlingTextView* textView() const { return m_textView; }
    BasicEditorNativeTextViewCoordinator* textViewCoordinator() const { return m_coordinator; }

private:
    BasicEditorTextSurfaceValues m_values;
    BasicEditorNativeTextViewCoordinator* m_coordinator = nullptr;
    BasicEditorKeyHandlingTextView* m_textView = nullptr;
};

} // namespace kestrova
