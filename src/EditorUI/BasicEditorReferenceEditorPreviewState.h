#pragma once

#include "EditorDomain/EditorReferenceLocation.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorEngine/EditorReferencesState.h"
#include "EditorEngine/TextBuffer.h"
#include "EditorUI/EditorCoordinator.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrova {

// What the references panel's preview of the selected reference decides, apart from drawing: which
// editor shows the reference (the owning coordinator for its own document, else a coordinator of
// the preview's own for the other document, kept while references stay in that document), and the
// selection the embedded editor is asked to apply. The other document shows the server's excerpt at
// once, and its file's text once it has been read off the main thread. Main thread only.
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

    // Reads the text of a file URI for the external editor; runs off the main thread. `readFileText`
    // by default.
    using FileReader = std::function<std::optional<QString>(const QString& uri)>;
    void setFileReader(FileReader reader) { m_readFile = std::move(reader); }
    // Told (on the main thread) once the external document's file has been read and its text replaced
    // the excerpt: the selection is to be prepared again, in the file's lines.
    std::function<void()> fileTextShown;

    const std::optional<EditorSelection>& requestedSelection() const { return m_requestedSelection; }
    const std::optional<QString>& lastPreparedLocationID() const { return m_lastPreparedLocationID; }
    EditorCoordinator* externalCoordinator() const { return m_externalCoordinator.get(); }
    const std::optional<EditorDocumentID>& externalDocumentID() const { return m_externalDocumentID; }

    // The largest file a preview reads whole (8 MiB): past it the preview's lines stand for it.
    static constexpr qint64 kMostFileBytes = 8 * 1024 * 1024;

    // The text of a file URI: its contents when it is a file URL naming a regular file no larger than
    // kMostFileBytes that holds valid UTF-8; none otherwise. Reads synchronously.
    static std::optional<QString> readFileText(const QString& uri);
    // The text of a reference in another document: its file's (readFileText), else the preview's lines
    // joined by line feeds, else empty. Reads synchronously.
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
    // The preview's lines joined by line feeds, or empty; `firstLine` the document line of the first.
    static QString excerptText(const std::optional<EditorReferencePreview>& preview, qint64* firstLine);
    // Reads the location's file off the main thread; its text replaces the external editor's excerpt
    // while that editor still shows the location's document.
    void readExternalFile(const EditorReferenceLocation& location);
    EditorCoordinator& coordinatorForLocation(EditorCoordinator& owning, const EditorReferenceLocation& location,
                                              const std::optional<EditorReferencePreview>& preview);

    std::optional<EditorSelection> m_requestedSelection;
    std::optional<QString> m_lastPreparedLocationID;
    std::unique_ptr<EditorCoordinator> m_externalCoordinator;
    std::optional<EditorDocumentID> m_externalDocumentID;
    qint64 m_externalFirstLine = 1;
    FileReader m_readFile = &BasicEditorReferenceEditorPreviewState::readFileText;
    // Which read's answer counts: the last one started.
    quint64 m_fileRead = 0;
    // Receives the reads' answers on the main thread; an answer still on its way is dropped with it.
    QObject m_answers;
};

} // namespace kestrova
