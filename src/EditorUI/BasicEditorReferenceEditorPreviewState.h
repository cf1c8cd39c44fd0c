#pragma once

#include "EditorDomain/EditorReferenceLocation.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorEngine/EditorReferencesState.h"
#include "EditorEngine/TextBuffer.h"
#include "EditorUI/EditorCoordinator.h"

#include <QString>

#include <memory>
#include <optional>

namespace kestrova {

// What the references panel's preview of the selected reference decides, apart from drawing: which
// editor shows the reference (the owning coordinator for its own document, else a coordinator of
// the preview's own for the other document, kept while references stay in that document), and the
// selection the embedded editor is asked to apply. Main thread only.
class BasicEditorReferenceEditorPreviewState {
public:
    // The placeholder's text when there is nothing to show.
    static QString placeholderText() { return QStringLiteral("Select a reference to preview"); }

    BasicEditorReferenceEditorPreviewState() = default;
    BasicEditorReferenceEditorPreviewState(const BasicEditorReferenceEditorPreviewState&) = delete;
    BasicEditorReferenceEditorPreviewState& operator=(const BasicEditorReferenceEditorPreviewState&) = delete;

    // The editor to show: the owning coordinator for a reference in its document, else the external
    // one when there is one, else none (the placeholder).
    EditorCoordinator* shownCoordinator(EditorCoordinator& owning,
                                        const std::optional<EditorReferenceLocation>& location) const;

    // Run when the preview appears and whenever the location's id changes. Picks (or makes) the
    // location's coordinator, then requests the location's range once per newly chosen location.
    void prepareSelection(EditorCoordinator& owning, const std::optional<EditorReferenceLocation>& location,
                          const std::optional<EditorReferencePreview>& preview);

    // The embedded editor applied the requested selection.
    void selectionApplied() { m_requestedSelection.reset(); }

    const std::optional<EditorSelection>& requestedSelection() const { return m_requestedSelection; }
    const std::optional<QString>& lastPreparedLocationID() const { return m_lastPreparedLocationID; }
    EditorCoordinator* externalCoordinator() const { return m_externalCoordinator.get(); }
    const std::optional<EditorDocumentID>& externalDocumentID() const { return m_externalDocumentID; }

    // The largest file a preview reads whole (8 MiB): past it the preview's lines stand for it.
    static constexpr qint64 kMostFileBytes = 8 * 1024 * 1024;

    // The text of a reference in another document: its file when the URI is a file URL whose contents
    // are valid UTF-8 and no larger than kMostFileBytes, else the preview's lines joined by line feeds,
    // else empty. Reads synchronously.
    static QString externalText(const EditorReferenceLocation& location,
                                const std::optional<EditorReferencePreview>& preview, qint64* firstLine = nullptr);
    // The location's range as offsets in `buffer` (clamped to its text), never negative; none when an
    // end falls inside a character. `firstLine` is the document line that the buffer's first line
    // holds (1 unless the buffer is an excerpt).
    static std::optional<EditorSelection> selection(const TextBuffer& buffer, const EditorReferenceLocation& location,
                                     qint64 firstLine = 1);
    // The document line the external coordinator's first line holds: 1 for a whole file, the first
    // preview line when its text is the preview's excerpt.
    qint64 externalFirstLine() const { return m_externalFirstLine; }

private:
    EditorCoordinator& coordinatorForLocation(EditorCoordinator& owning, const EditorReferenceLocation& location,
                                              const std::optional<EditorReferencePreview>& preview);

    std::optional<EditorSelection> m_requestedSelection;
    std::optional<QString> m_lastPreparedLocationID;
    std::unique_ptr<EditorCoordinator> m_externalCoordinator;
    std::optional<EditorDocumentID> m_externalDocumentID;
    qint64 m_externalFirstLine = 1;
};

} // namespace kestrova
