#pragma once

#include "EditorUI/BasicEditorSyntaxTokenCache.h"
#include "EditorUI/BasicEditorTextSurface.h"
#include "EditorUI/BasicEditorVisibleSyntaxColoring.h"

#include "EditorEngine/EditorTextReplacement.h"
#include "EditorEngine/SyntaxTokenPipeline.h"
#include "EditorEngine/TextBuffer.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

namespace kestrova {

class BasicEditorKeyHandlingTextView;

// One step through the document's undo history: the edit it made (on the text of its `beforeRevision`)
// and the selection it left.
struct BasicEditorHistoryStep {
    EditorTextReplacement edit;
    EditorSelection selection;
};

// Read and write access to the document text the text view edits; a write carries the selection the
// edit left.
struct BasicEditorTextBinding {
    std::function<QString()> get;
    std::function<void(const QString&, EditorSelection)> set;
    // The view's edit as the change it made (the buffer after it), when the binding takes changes;
    // otherwise the whole text goes to `set`.
    std::function<void(const TextBuffer&, const EditorTextReplacement&, EditorSelection)> change;
    // The document's buffer object, lent to the view to edit in place; only with `change`, which then
    // must take every edit at once. Without it the view edits a buffer of its own.
    std::function<std::shared_ptr<TextBuffer>()> shared;
    // Undo (false) or redo (true) in the document's history, which then holds every edit; none when there
    // was no step to take. Without it the view keeps a history of its own, which a new view starts empty.
    std::function<std::optional<BasicEditorHistoryStep>(bool redo)> history;
};

// The values the text view is brought in line with on every render: the surface's values, the text
// binding and how many lines around the visible ones are coloured.
struct BasicEditorNativeTextView {
    qint64 syntaxContextLines = BasicEditorTextSurface::kSyntaxContextLines;
    BasicEditorTextBinding text;
    BasicEditorTextSurfaceValues values;

    // Selects (location, length) clamped to the text and scrolls to the offsets clamped to the
    // scrollable range.
    static void applyViewState(qint64 location, qint64 length, BasicEditorKeyHandlingTextView& textView,
                               double scrollHorizontal, double scrollVertical);
    // The lines to colour: the visible ones and `syntaxContextLines` around them. Without folds in
    // horizontal-scroll layout it is estimated from the scroll position alone.
    static BasicEditorVisibleLineRange visibleLineRange(const BasicEditorKeyHandlingTextView& textView,
                                                        const TextBuffer& buffer, const BasicEditorNativeTextView& host);
};

// What a full restyle depends on. The widths take no part in equality: a width change alone only
// updates the geometry.
struct BasicEditorTextRenderConfiguration {
    EditorLineLayoutMode mode = EditorLineLayoutMode::horizontalScroll;
    EditorLanguageIdentifier language = EditorLanguageIdentifier::plaintext;
    double textContainerWidth = 1;
    QList<FoldingRange> foldedRanges;
    // Every colour of the theme, so that any change of colours restyles.
    QString themeIdentifier;

    static BasicEditorTextRenderConfiguration of(const BasicEditorNativeTextView& host);
    static QString themeIdentifierOf(const EditorThemePalette& theme);
    bool operator==(const BasicEditorTextRenderConfiguration& other) const
    {
        return mode == other.mode && language == other.language && foldedRanges == other.foldedRanges
            && themeIdentifier == other.themeIdentifier;
    }
};

// Keeps one text view in step with the host's values and reports what happens in it: pushes outside
// text changes in (never the echo of the view's own edit), applies requested selections, view states
// and focus, restyles only when the configuration changed, colours the visible lines, and sends
// selection, scroll origin and caret point out only when they changed. Main thread only.
//
// Which text the view shows is known by its identity, the `TextBuffer` revision, never by its shape:
// the view's own edit leaves the view on the revision the document then holds, so its echo pushes
// nothing, while any other text (a reload from disk, another view's edit, an undo step) has a revision
// the view has not shown and is pushed, before the next input at the latest. An edit that changes
// nothing leaves nothing behind.
class BasicEditorNativeTextViewCoordinator final : public QObject {
    Q_OBJECT
public:
    explicit BasicEditorNativeTextViewCoordinator(const BasicEditorNativeTextView& host, QObject* parent = nullptr);
    ~BasicEditorNativeTextViewCoordinator() override;

    // Builds the text view (owned by `parent`) for the host and configures it.
    BasicEditorKeyHandlingTextView* makeView(const BasicEditorNativeTextView& host, QWidget* parent);
    void updateView(const BasicEditorNativeTextView& host);
    void dismantleView() { stopObservingScroll(); }

    // The text view's notifications.
    void textDidChange();
    void textViewDidChangeSelection();
    void scrollBoundsDidChange();

    void emitSelectionIfNeeded();
    void emitScrollOriginIfNeeded();
    void emitCaretPointIfNeeded(bool force);
    // Shows an edit computed elsewhere (an accepted completion, a smart edit) and writes it through.
    void applyEditResult(const TextEditResult& result, BasicEditorKeyHandlingTextView& textView);
    void applyFocusRequest(const std::optional<FocusRequest>& request);
    void focusTextView();
    // Stores the configuration and answers true when it differs from the stored one.
    bool updateRenderedConfiguration(const BasicEditorTextRenderConfiguration& configuration);
    void stopObservingScroll();

    // The key-handling closures the text view offers its key and command names to.
    bool handleKeyDown(const QString& name, BasicEditorKeyHandlingTextView& textView);
    bool handleCommand(const QString& name, BasicEditorKeyHandlingTextView& textView);

    BasicEditorKeyHandlingTextView* textView() const { return m_textView; }
    const TextBuffer& currentBuffer() const { return *m_currentBuffer; }
    qint64 appliedContentRevision() const { return m_appliedContentRevision; }
    // The revision of the text the view shows and has laid out.
    quint64 shownTextRevision() const { return m_shownTextRevision; }
    // Gives the view the document's text now when it shows another one (keeping the selection, clamped).
    void showDocumentText();
    // Undo (false) or redo (true) through the binding's history; false when the binding has none.
    bool stepHistory(bool redo);
    const std::optional<BasicEditorTextRenderConfiguration>& renderedConfiguration() const
    {
        return m_renderedConfiguration;
    }
    const std::optional<QPointF>& lastEmittedScrollOrigin() const { return m_lastEmittedScrollOrigin; }
    const std::optional<QPointF>& lastEmittedCaretPoint() const { return m_lastEmittedCaretPoint; }
    const std::optional<EditorSelection>& lastEmittedSelection() const { return m_lastEmittedSelection; }
    const std::optional<QUuid>& lastAppliedFocusRequestID() const { return m_lastAppliedFocusRequestID; }
    bool isObservingScroll() const { return m_isObservingScroll; }
    BasicEditorSyntaxTokenCache& syntaxTokenCache() { return m_syntaxTokenCache; }
    BasicEditorVisibleRenderScheduler& visibleRenderScheduler() { return *m_scheduler; }
    // How many full restyles ran (for checking that width changes cause none).
    qint64 styleRefreshCount() const { return m_styleRefreshCount; }

private:
    void takeClosures(const BasicEditorNativeTextView& host);
    void installVisibleRenderHandler(const BasicEditorNativeTextView& host);
    void configure(const BasicEditorTextRenderConfiguration& configuration, bool styleRefresh,
                   const BasicEditorNativeTextView& host);
    // Colours the visible lines, or after a keystroke only the lines it changed when the lines coloured
    // last are still those shown and none moved (a line's colours come from its own text alone).
    void colorVisibleLines(const BasicEditorNativeTextView& host, const TextBuffer& buffer);
    void reportAfterHandledKey(const BasicEditorCompletionKeyResult& result, BasicEditorKeyHandlingTextView& textView);
    void afterNextTurn(std::function<void(BasicEditorNativeTextViewCoordinator&)> work);
    // Tells the document the selection the view shows now: after a requested selection was applied,
    // keys handled since then may have moved it, and the one applied would undo their move.
    void reportShownSelection(const std::function<void(EditorSelection)>& onSelectionChange) const;

    BasicEditorTextBinding m_text;
    std::function<void(QPointF)> m_onScrollChange;
    std::function<void(qint64)> m_onCompletionRequest;
    std::function<BasicEditorCompletionKeyResult(const QString&)> m_onCompletionKey;
    std::function<std::optional<EditorSmartEdit>(EditorSmartEditCommand, EditorSelection)> m_onSmartEdit;
    std::function<void(qint64)> m_onDefinitionRequest;
    std::function<void(qint64)> m_onReferencesRequest;
    std::function<void(qint64)> m_onTextDidChange;
    std::function<void(QPointF)> m_onCaretRectChange;
    std::function<void(EditorSelection)> m_onSelectionChange;

    QPointer<BasicEditorKeyHandlingTextView> m_textView;
    // Held by reference: a copy here would make the view's next edit copy the whole text.
    std::shared_ptr<const TextBuffer> m_currentBuffer = std::make_shared<const TextBuffer>();
    // Gives the view the document's text: its lent buffer when the binding has one.
    void pushText(BasicEditorKeyHandlingTextView& textView);
    // Pushes the text keeping the selection (clamped) and forgets what was coloured for the old one.
    void replaceShownText(BasicEditorKeyHandlingTextView& textView);
    // After the view's text changed by `replacement` (none: wholly): the lines to colour again.
    void noteEditedLines(const std::optional<EditorTextReplacement>& replacement);
    qint64 m_appliedContentRevision = 0;
    // The coordinator whose text the view shows: another one brings its own text, whatever its revision.
    const EditorCoordinator* m_appliedCoordinator = nullptr;
    bool m_isCompletionVisible = false;
    bool m_isObservingScroll = false;
    quint64 m_shownTextRevision = 0;
    std::optional<BasicEditorTextRenderConfiguration> m_renderedConfiguration;
    std::optional<QPointF> m_lastEmittedScrollOrigin;
    std::optional<QPointF> m_lastEmittedCaretPoint;
    std::optional<EditorSelection> m_lastEmittedSelection;
    std::optional<QUuid> m_lastAppliedFocusRequestID;
    std::optional<QUuid> m_pendingFocusRequestID;
    BasicEditorVisibleRenderScheduler* m_scheduler;
    BasicEditorSyntaxTokenCache m_syntaxTokenCache;
    EditorSyntaxTokenizer m_syntaxTokenizer;
    // The lines the last full colouring covered and the text's line count then, while no edit has moved
    // them; the lines the last edit changed, until they are coloured.
    std::optional<BasicEditorVisibleLineRange> m_coloredLines;
    qint64 m_coloredLineCount = 0;
    std::optional<BasicEditorVisibleLineRange> m_editedLines;
    qint64 m_styleRefreshCount = 0;
};

} // namespace kestrova
