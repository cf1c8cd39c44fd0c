#pragma once

#include "EditorUI/BasicEditorCompletionKeyResult.h"
#include "EditorUI/BasicEditorDiagnosticMarks.h"
#include "EditorUI/EditorCompletionSourceStatus.h"
#include "EditorUI/EditorStatusMessage.h"
#include "EditorUI/EditorLineLayoutMode.h"
#include "EditorUI/EditorThemeMode.h"
#include "EditorDomain/EditorViewState.h"

#include "EditorDomain/EditorDefinitionLocation.h"
#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorDomain/EditorCommand.h"
#include "EditorDomain/EditorHostCommand.h"
#include "EditorDomain/EditorLineRange.h"
#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/GutterItem.h"
#include "AppMessaging/TaskSupport.h"
#include "EditorEngine/CompletionAcceptance.h"
#include "EditorEngine/CompletionProvider.h"
#include "EditorEngine/CompletionRequest.h"
#include "EditorEngine/CompletionState.h"
#include "EditorEngine/CompletionTriggerPolicy.h"
#include "EditorEngine/DefinitionProvider.h"
#include "EditorEngine/EditorDecorationEngine.h"
#include "EditorEngine/EditorMovingDecorationList.h"
#include "EditorEngine/EditorDocumentSession.h"
#include "EditorEngine/EditorEditLog.h"
#include "EditorEngine/EditorIndentationPolicy.h"
#include "EditorEngine/EditorReferencesState.h"
#include "EditorEngine/EditorSmartEditCommand.h"
#include "EditorEngine/FileEditorState.h"
#include "EditorEngine/GutterContributor.h"
#include "EditorEngine/ReferenceProvider.h"
#include "EditorEngine/TextEditResult.h"
#include "EditorEngine/TextProcessor.h"
#include "FocusManagement/FocusRegistry.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QTimer;

namespace kestrova {

// The controller of one open document: owns its document session and a text processor over the same
// text, keeps the state the editor views draw from, takes the user's edits as whole texts and tells
// the host about each change. Main thread only.
//
// Published state (`textProcessor` to `requestedFocus`) announces every change with `willChange`
// before the value changes. Writing `text` runs the text-change flow: the session finds the one
// changed range, records undo and raises its version; the processor follows; both revisions grow by 1,
// the document-change handler hears of it, and (unless the coordinator wrote the text itself) the open
// completion list is narrowed and typing a trigger schedules an automatic completion. Writing a text
// equal (as Unicode text) to the session's moves nothing.
//
// Completion answers are used only while no newer request, provider change or document replacement
// has happened since the request started (generation stamps). While the completion source is a
// language server that is not connected, the newest request is parked and runs once a provider is
// installed. The same holds for definition and references requests. Delayed work holds the
// coordinator weakly; destroying it cancels everything pending.
//
// Selection and scroll changes reach the host through the view-state handler at most once per
// `kViewStateNotificationDelay`: the first unreported change starts the wait, later ones only update
// what will be reported.
class EditorCoordinator final : public QObject, public FocusableTarget {
    Q_OBJECT
public:
    using HostCommandHandler = std::function<void(const EditorHostCommand&)>;
    // Told every change of the document with the buffer after it (read the lines it needs; the whole
    // text as one string costs a move of the text after the edit).
    using DocumentChangeHandler = std::function<void(const EditorDocumentSessionChange&, const TextBuffer&)>;
    using NavigationFeedbackHandler = std::function<void(const QString&)>;
    using ViewStateChangeHandler = std::function<void(const EditorViewState&)>;
    using StatusActionHandler = std::function<void(const QString&)>;

    static constexpr std::chrono::nanoseconds kAutomaticCompletionDelay{150'000'000};
    static constexpr std::chrono::nanoseconds kViewStateNotificationDelay{120'000'000};

    EditorCoordinator(QString text, EditorDocumentDescriptor document, EditorThemeMode themeMode, bool isEditable,
                      HostCommandHandler hostCommandHandler, QObject* parent = nullptr);
    ~EditorCoordinator() override;

    // Published state.
    const std::shared_ptr<DefaultTextProcessor>& textProcessor() const { return m_textProcessor; }
    const FileEditorState& state() const { return m_state; }
    const QString& text() const { return m_session.text(); }
    // A view's edit (or the coordinator's own): stores the text, then runs the text-change flow.
    // `selectionAfter` is the selection the edit left (the caret after typed text), which the session
    // records with the change so that typing at one place groups into one undo step; without it the
    // session's current selection is kept.
    void setText(const QString& text, std::optional<EditorSelection> selectionAfter = std::nullopt);
    // The coordinator's own write of the text (an accepted completion, a smart edit): runs the same
    // flow, but this change starts no completion. Should the text be unchanged, the next change that
    // happens starts none either.
    void setTextWithoutAutomaticCompletion(const QString& text,
                                           std::optional<EditorSelection> selectionAfter = std::nullopt);
    // A text that comes from outside the typing (a recovered text the user chose to keep): the same
    // flow, starting no completion, recorded as an undo step of its own that never groups with typing.
    void setTextAsOwnStep(const QString& text);
    // A view's edit as the change it made: `buffer` is the text after the `replacement`. The same flow
    // as `setText`, without comparing or indexing the whole text when the replacement was made on the
    // coordinator's text (see `EditorDocumentSession::applyChange`).
    void applyTextChange(const TextBuffer& buffer, const EditorTextReplacement& replacement,
                         std::optional<EditorSelection> selectionAfter = std::nullopt);
    // Steps the document's history back (forward): the text-change flow runs as for any change (the
    // host hears of it, the completion list closes, no automatic completion follows) and the session
    // takes the selection the step recorded. Answers the edit the step made, described on the text it
    // was made on; none, and nothing changed, with nothing to undo (redo) or while not editable. The
    // history is the document's: every view of it, made before or after, steps through the same one.
    std::optional<EditorTextReplacement> undo();
    std::optional<EditorTextReplacement> redo();
    const EditorDocumentDescriptor& document() const { return m_document; }
    EditorThemeMode themeMode() const { return m_themeMode; }
    const EditorTheme& theme() const { return *m_theme; }
    bool isEditable() const { return m_isEditable; }
    EditorLineLayoutMode lineLayoutMode() const { return m_lineLayoutMode; }
    void setLineLayoutMode(EditorLineLayoutMode mode);
    const CompletionState& completionState() const { return m_completionState; }
    // The view of the document whose completion list this is (the one last focused or asking); none
    // until a view says. Other views of the document show no list. Only compared, never used.
    const void* completionView() const { return m_completionView; }
    void setCompletionView(const void* view);
    const EditorCompletionSourceStatus& completionSourceStatus() const { return m_completionSourceStatus; }

    // The problems a server reported, as `diagnostic` decorations in the document's coordinates. They
    // move with later edits (one edited through goes) until the next `setDiagnostics` replaces them;
    // replacing the document drops them.
    // Made from the placed diagnostics when read after an edit: typing does not copy them all.
    const QList<EditorDecoration>& diagnosticDecorations() const;
    bool hasDiagnostics() const { return !m_movingDiagnostics.isEmpty(); }
    // The same diagnostics as the text view draws them, made straight from the placed ones: no
    // decoration is copied.
    QList<BasicEditorDiagnosticMark> diagnosticMarksOnLines(qint64 first, qint64 last) const;
    // Counts the sets of diagnostics that changed what is shown (and their drop with a replaced
    // document): under one count, marks made for a version differ from those of a later one only where
    // the text was edited between. A set that marks every line as it was counts nothing.
    quint64 diagnosticsRevision() const { return m_diagnosticsRevision; }
    // The spans of lines (first, last; in today's lines, ascending, apart) whose diagnostics the sets
    // given since `revision` changed; empty when none did. None when one of those sets is no longer
    // remembered, or came with a replaced document: then any line may have changed.
    std::optional<QList<std::pair<qint64, qint64>>> diagnosticLinesChangedSince(quint64 revision) const;
    // Where lines `window` of the text of `version` stand in today's text, and the lines the edits
    // since then touched, in today's lines (each edit's from the line before it to the end of what it
    // put in; none when no edit came). None when an edit since is not remembered.
    struct LinesSinceVersion {
        std::pair<qint64, qint64> window;
        std::optional<std::pair<qint64, qint64>> edited;
    };
    std::optional<LinesSinceVersion> linesSinceVersion(qint64 version, std::pair<qint64, qint64> window) const;
    // The one edit that made the current version out of `version` (the version before it): `removed`
    // units at `location` of the text before, which ended on its line `oldEndLine`, gave way to
    // `inserted` units, adding `lineDelta` lines. None for any other version.
    struct LastEdit {
        qint64 location = 0;
        qint64 removed = 0;
        qint64 inserted = 0;
        qint64 oldEndLine = 1;
        qint64 lineDelta = 0;
    };
    std::optional<LastEdit> lastEditAfterVersion(qint64 version) const;
    // `version` is the document version the server computed them for (the current one when absent).
    // Ranges of an older version are moved through the edits made since, and those edited through are
    // dropped; when those edits are no longer known (more than kRememberedDiagnosticEdits ago, or the
    // document was replaced), the diagnostics are not shown and the current ones stay until newer come.
    static constexpr qsizetype kRememberedDiagnosticEdits = 512;
    void setDiagnostics(const QList<EditorDecorationEngine::Diagnostic>& diagnostics,
                        std::optional<qint64> version = std::nullopt);
    // The last navigation feedback ("No definition found for …"), shown by the bottom bar until
    // kNavigationMessageDuration passes or another request starts; empty when there is none.
    static constexpr std::chrono::milliseconds kNavigationMessageDuration{6000};
    // The most lines an accepted completion's additional edits may remove text from (an import
    // rewritten to take one more name); beyond that they are not made, and the bar says so.
    static constexpr qint64 kMaximumLinesCompletionEditsRemove = 5;
    const QString& navigationMessage() const { return m_navigationMessage; }
    void clearNavigationMessage();
    const QList<EditorDefinitionLocation>& definitionLocations() const { return m_definitionLocations; }
    const EditorReferencesState& referencesState() const { return m_referencesState; }
    // One-shot requests for the text view, which clears them once applied.
    const std::optional<EditorSelection>& requestedSelection() const { return m_requestedSelection; }
    void setRequestedSelection(std::optional<EditorSelection> selection);
    const std::optional<EditorViewState>& requestedViewState() const { return m_requestedViewState; }
    void setRequestedViewState(std::optional<EditorViewState> viewState);
    const std::optional<FocusRequest>& requestedFocus() const { return m_requestedFocus; }
    // The host's message for the bottom bar, if any; a chosen action goes to the status action handler.
    const std::optional<EditorStatusMessage>& statusMessage() const { return m_statusMessage; }
    void setStatusMessage(std::optional<EditorStatusMessage> message);
    const StatusActionHandler& statusActionHandler() const { return m_statusActionHandler; }
    void setStatusActionHandler(StatusActionHandler handler) { m_statusActionHandler = std::move(handler); }
    void setRequestedFocus(std::optional<FocusRequest> request);

    // Counters: text changes and replacements; anything that needs a redraw.
    qint64 contentRevision() const { return m_contentRevision; }
    qint64 renderRevision() const { return m_renderRevision; }
    const EditorViewState& viewState() const { return m_viewState; }

    // Every assignment counts as a change that needs a redraw, the same list included.
    const QList<std::shared_ptr<GutterContributor>>& gutterContributors() const { return m_gutterContributors; }
    void setGutterContributors(QList<std::shared_ptr<GutterContributor>> contributors);

    const HostCommandHandler& hostCommandHandler() const { return m_hostCommandHandler; }
    void setHostCommandHandler(HostCommandHandler handler) { m_hostCommandHandler = std::move(handler); }
    const DocumentChangeHandler& documentChangeHandler() const { return m_documentChangeHandler; }
    void setDocumentChangeHandler(DocumentChangeHandler handler) { m_documentChangeHandler = std::move(handler); }
    const NavigationFeedbackHandler& navigationFeedbackHandler() const { return m_navigationFeedbackHandler; }
    void setNavigationFeedbackHandler(NavigationFeedbackHandler handler)
    {
        m_navigationFeedbackHandler = std::move(handler);
    }
    const ViewStateChangeHandler& viewStateChangeHandler() const { return m_viewStateChangeHandler; }
    void setViewStateChangeHandler(ViewStateChangeHandler handler) { m_viewStateChangeHandler = std::move(handler); }

    // Read each time an automatic completion starts waiting.
    std::chrono::nanoseconds automaticCompletionDelay() const { return m_automaticCompletionDelay; }
    void setAutomaticCompletionDelay(std::chrono::nanoseconds delay) { m_automaticCompletionDelay = delay; }
    // What gives memory back to the system after a large completion list (the allocator's trim).
    void setAnswerMemoryRelease(std::function<void()> release) { m_answerMemoryRelease = std::move(release); }

    const std::shared_ptr<CompletionProvider>& completionProvider() const { return m_completionProvider; }
    const std::shared_ptr<DefinitionProvider>& definitionProvider() const { return m_definitionProvider; }
    const std::shared_ptr<ReferenceProvider>& referenceProvider() const { return m_referenceProvider; }
    qint64 completionRequestGeneration() const { return m_completionRequestGeneration; }
    qint64 definitionRequestGeneration() const { return m_definitionRequestGeneration; }
    qint64 referenceRequestGeneration() const { return m_referenceRequestGeneration; }
    // "editor.local." and a random UUID, fixed for the coordinator's life.
    const FocusTargetID& localFocusTargetID() const { return m_localFocusTargetID; }
    const EditorIndentationPolicy& indentationPolicy() const { return m_indentationPolicy; }

    // The document.
    const TextBuffer& buffer() const { return m_session.buffer(); }
    // The session's buffer object, which the editor view edits in place (every edit reported through
    // `applyTextChange`), and which render values read without keeping a copy of the text.
    std::shared_ptr<TextBuffer> sharedBuffer() const { return m_session.sharedBuffer(); }
    qint64 documentVersion() const { return m_session.version(); }
    const EditorDocumentSession& documentSession() const { return m_session; }
    bool isLargeFile(qint64 byteThreshold, qint64 lineThreshold, qint64 visibleContextLines) const;
    void setEditable(bool isEditable);
    // Replaces the descriptor only; text, buffer and counters stay.
    void setDocument(EditorDocumentDescriptor document);
    // Loads new text and a new descriptor: a fresh session at version 0 with empty history, both
    // revisions raised by 1, pending and running requests dropped, the list closed. The selection is
    // the range's offsets in the new text (capped by it), else the start; it is requested from the
    // view and reported as the view state. Breakpoints, folds, providers and gutter contributors stay.
    // The document-change handler is not called.
    void replaceDocument(const QString& text, EditorDocumentDescriptor document, std::optional<EditorRange> selection);
    // The same with the text's buffer already built (off the main thread, for a large file).
    void replaceDocument(TextBuffer buffer, EditorDocumentDescriptor document, std::optional<EditorRange> selection);

    // Gutter and fold state.
    // The contributors' items for the lines, in contributor order and then by priority, highest first
    // (stable); without folding, the contributor "folding" is not asked.
    QList<GutterItem> gutterItems(const EditorLineRange& lines, bool includeFolding) const;
    // Each returns the new render revision.
    qint64 toggleBreakpoint(qint64 line);
    qint64 toggleFold(qint64 line);
    qint64 setEditorState(FileEditorState state);

    // Completion.
    // Installs or removes the provider: drops running answers, closes the list and sets the status
    // (without one: "Completions" from a static provider when a provider is given, else disabled). A
    // parked request runs once a provider is installed and is dropped when none is.
    void setCompletionProvider(std::shared_ptr<CompletionProvider> provider,
                               std::optional<EditorCompletionSourceStatus> status);
    void setCompletionSourceStatus(EditorCompletionSourceStatus status);
    // Run when a request (an invoked completion, a definition, references) finds no provider because
    // the language server failed: the host may start it again, making the status a waiting one, in
    // which case the request waits for it.
    // The folder of the document's workspace, for showing other files' paths relative to it.
    void setWorkspaceRoot(QString path) { m_workspaceRoot = std::move(path); }
    const QString& workspaceRoot() const { return m_workspaceRoot; }
    void setLanguageServerRetryHandler(std::function<void()> handler) { m_languageServerRetryHandler = std::move(handler); }

    // Where and when the user asked for an answer: the text then, its version, the selection, how
    // many Escapes had been pressed and how often the keys had left this document's editor. A request
    // carries it from the moment the user asked, through any wait for the server, to its answer;
    // the answer is used only while the user is still there (see `whyLeftSince` and
    // `completionContextNow`).
    struct AskedPlace {
        TextBuffer buffer;
        qint64 version = 0;
        EditorSelection selection;
        quint64 escapes = 0;
        quint64 keysLeft = 0;
    };
    AskedPlace askedPlaceNow() const;

    // The keyboard left this document's editor for another place (another tab, another group, a
    // pane, another window), or the editor holding it went away. An answer asked for before then
    // moves no view: the user is elsewhere, and the next keys belong there.
    void keysLeftEditor() { ++m_keysLeft; }

    // Asks the provider at the offset (clamped to the text) and opens the list with its answer, unless
    // a newer request started meanwhile or the user is no longer where it was asked (see
    // `completionContextNow`): then the answer is dropped, and keys pressed meanwhile did what they
    // do without a list. Without a provider the list closes (and the request is parked while a
    // language server is still connecting, for the place it was asked at). `asked` is where the user
    // asked when that was before this call (a key handled a turn ago); now when absent. Never fails.
    QCoro::Task<void> requestCompletion(qint64 offset, CompletionTriggerKind kind,
                                        std::optional<QString> triggerCharacter,
                                        std::optional<AskedPlace> asked = std::nullopt);
    // A request after `automaticCompletionDelay`, replacing one still waiting.
    void scheduleAutomaticCompletion(qint64 offset, CompletionTriggerKind kind,
                                     std::optional<QString> triggerCharacter);
    // Narrows the open completion list to the identifier at the caret, or closes it when the caret has
    // left the list's replacement range. Never asks a provider.
    void refilterCompletion(qint64 caret);

    // A key name from the text view ("down", "return", "escape"...). A name that is no completion key
    // is ignored and leaves the list alone; an accepting key yields the edit to show, when it could be
    // built. Escape, list or no list, also stops every request on its way: the automatic completion's
    // wait, completion, definition and references requests in flight or parked.
    BasicEditorCompletionKeyResult handleCompletionKey(const QString& name);
    // Applies the acceptance's edits to the text (starting no automatic completion) and answers the
    // new text and selection; none, and nothing changed, when the edits cannot be built.
    std::optional<TextEditResult> acceptCompletion(const CompletionAcceptance& acceptance);
    // A click on a row of the visible list; none for an index outside it or with the list closed.
    std::optional<TextEditResult> acceptCompletionItem(qsizetype index);

    // Definitions and references.
    // Installing either drops a running answer; installing one runs a parked request once, removing
    // it drops the parked request (and, for references, resets the panel).
    void setDefinitionProvider(std::shared_ptr<DefinitionProvider> provider);
    void setReferenceProvider(std::shared_ptr<ReferenceProvider> provider);
    // Go-to-definition at the offset (clamped): publishes every definition found, opens the first and
    // tells the navigation-feedback handler. A definition in another document opens it with the caret
    // at the definition's start (keys typed while it loads must not replace a selection unseen).
    // Dropped, with a word to the handler, when the user has left the place asked (`asked`, or now
    // when absent) by the time it is sent or answered. Never fails.
    QCoro::Task<void> requestDefinition(qint64 offset, std::optional<AskedPlace> asked = std::nullopt);
    // Find-references at the offset (clamped): the panel loads, then shows the locations with their
    // previews; the panel says why instead when the user has left the place asked. Never fails.
    QCoro::Task<void> requestReferences(qint64 offset, bool includeDeclaration,
                                        std::optional<AskedPlace> asked = std::nullopt);
    // A reference in this document is selected and focused; any other is opened by the host.
    void openReferenceLocation(const EditorReferenceLocation& location);
    // Closes the panel at once; running work is stopped and its answer dropped. A parked request stays.
    void closeReferences();
    // The run of letters, digits, "_" and "$" around the offset (clamped), or "symbol" when there is
    // none.
    QString wordAtOffset(qint64 offset) const;
    static QString wordAtOffset(const TextBuffer& text, qint64 offset);

    // Reads a file's text for a preview: none when it cannot be read, is larger than
    // `kMaximumPreviewFileBytes` or is not UTF-8 text.
    using PreviewFileReader = std::function<std::optional<QString>(const QString& path)>;
    static constexpr qint64 kMaximumPreviewFileBytes = 8 * 1024 * 1024;
    static std::optional<QString> readPreviewFile(const QString& path);
    // The previews of the locations, keyed by location id: the document `documentID` is read from
    // `buffer`, file URLs from disk (each path at most once); other locations, locations past the end
    // of their text and files that cannot be read get none. Empty once `cancellation` is set.
    static QHash<QString, EditorReferencePreview> referencePreviews(const QList<EditorReferenceLocation>& locations,
                                                                   const EditorDocumentID& documentID,
                                                                   const TextBuffer& buffer,
                                                                   const std::stop_token& cancellation = {},
                                                                   const PreviewFileReader& readFile = readPreviewFile);

    // View state and selection.
    // Reported by the text view.
    void updateSelection(qint64 location, qint64 length);
    void updateScrollOffset(double horizontal, double vertical);
    // The first and last line on screen, as the view last reported them (before the scroll offset
    // that moved them); none until it does. Not published: read with the view state.
    void setVisibleLines(qint64 first, qint64 last) { m_visibleLines = std::pair(first, last); }
    const std::optional<std::pair<qint64, qint64>>& visibleLines() const { return m_visibleLines; }
    // Applied (clamped) at once, requested from the text view and reported to the host at once.
    void applyViewState(const EditorViewState& viewState);
    void setScrollOffset(std::optional<double> horizontal, std::optional<double> vertical);
    // Requests the range's selection from the text view, also when it is already selected. A range
    // that would split a character selects nothing: the user is told and false is answered.
    bool selectRange(const EditorRange& range);
    // The selection, start before end.
    EditorRange selectionRange() const;
    void clearRequestedSelection() { setRequestedSelection(std::nullopt); }
    void clearRequestedViewState() { setRequestedViewState(std::nullopt); }
    bool hasPendingViewStateNotification() const { return m_viewStateNotificationTimer != nullptr; }

    // Theme, editing and commands.
    void setThemeMode(EditorThemeMode mode);
    // Followed only while the theme mode is `system`.
    void applyColorScheme(ShellColorScheme scheme);
    // Newline, indent or outdent on the selection: the text changes once, the completion list closes
    // and no automatic completion follows. Answers what the text view shows.
    TextEditResult performSmartEdit(EditorSmartEditCommand command, qint64 location, qint64 length);
    // The same smart edit worked out for the text view that edits the document's buffer in place: the
    // completion list closes and the edit is returned, not made; the view makes it and hands it on
    // like a keystroke (`applyTextChange`), which then starts no automatic completion.
    EditorSmartEdit smartEdit(EditorSmartEditCommand command, qint64 location, qint64 length);
    // Folds, line layout, closing completion, definition and references requests; false, and nothing
    // done, for every other command.
    bool handleCommand(const EditorCommand& command);
    void toggleLineLayoutMode();
    void sendHostCommand(const EditorHostCommand& command);

    // Focus.
    void receiveFocus(const FocusRequest& request) override;
    void requestFocus(const FocusTargetID& targetID, const FocusReason& reason);
    void focusEditor(const FocusReason& reason);

    // Whether requests are parked (for status displays and tests).
    bool hasPendingCompletionRequest() const { return m_pendingCompletionRequest.has_value(); }
    bool hasPendingDefinitionRequest() const { return m_pendingDefinitionRequest.has_value(); }
    bool hasPendingReferenceRequest() const { return m_pendingReferenceRequest.has_value(); }

signals:
    // Sent before a published value changes.
    void willChange();

private:
    // Where an answer asked at `anchor` of `asked` (the text of `askedVersion`) may still open: every
    // edit since was made after the anchor on its own line without a line break, and the caret is
    // either where it was when asked (`askedSelection`, nothing edited) or further along the same word
    // on that line. Then the query and replacement range at the caret; none when the user has gone
    // elsewhere (another line, back before the anchor, past a space) or the edit log does not reach
    // back to the request.
    // Also none once Escape was pressed since it was asked.
    std::optional<CompletionReplacementContext> completionContextNow(const AskedPlace& asked, qint64 anchor) const;
    // Why an answer to a definition or references request asked at `asked` may no longer be used:
    // Escape was pressed, the text changed (anything typed), or the caret moved. None while the user
    // is still where they asked.
    std::optional<QString> whyLeftSince(const AskedPlace& asked) const;
    // `whyLeftSince`, and for an answer that would move the view: the keys left the editor since.
    std::optional<QString> whyNoJumpSince(const AskedPlace& asked) const;
    // Stops every request on its way (Escape): the automatic completion's wait and the requests in
    // flight or parked; the answers that come are dropped.
    void stopRequests();
    // Ends the references search on its way or parked; a panel still loading says `why` instead.
    void abandonReferencesSearch(const QString& why);
    struct PendingCompletionRequest {
        qint64 offset = 0;
        CompletionTriggerKind triggerKind = CompletionTriggerKind::invoked;
        std::optional<QString> triggerCharacter;
        AskedPlace asked;
    };
    struct PendingDefinitionRequest {
        qint64 offset = 0;
        AskedPlace asked;
    };
    struct PendingReferenceRequest {
        qint64 offset = 0;
        bool includeDeclaration = false;
        AskedPlace asked;
    };

    void finishTextChange(const EditorDocumentSessionChange& change);
    // Gives freed memory back to the system a little later when a completion list of `items` items
    // has just been read or let go.
    void releaseAnswerMemoryAfter(qsizetype items);
    static constexpr qsizetype kLargeCompletionAnswerItems = 10'000;
    static constexpr std::chrono::milliseconds kAnswerMemoryReleaseDelay{200};
    std::optional<EditorTextReplacement> stepHistory(bool redo);
    void closeCompletionList();
    void cancelAutomaticCompletion();
    void cancelCompletionProviderTask();
    void cancelReferenceTasks();
    void applyCaretMoveRule(const EditorSelection& selection);
    EditorSelection clampedSelection(qint64 location, qint64 length) const;
    // Selects the clamped range and ends any completion, ahead of a smart edit over it.
    EditorSelection selectForSmartEdit(qint64 location, qint64 length);
    void recordSelectionInViewState(const EditorSelection& selection);
    void startViewStateNotification();
    void cancelViewStateNotification();
    void notifyViewStateNow();
    // False when the place could not be selected (the user was told why).
    bool openLocation(const EditorDocumentDescriptor& document, const EditorRange& range,
                      const std::optional<QString>& uri);
    void setDefinitionLocations(QList<EditorDefinitionLocation> locations);
    void setReferencesState(EditorReferencesState state);
    void sendNavigationFeedback(const QString& text);
    // Asks the host to start a failed language server again (it does when its back-off has passed).
    void retryFailedLanguageServer();
    QString unavailableText(const QString& otherwise) const;
    // Moves the diagnostics through an edit of the text (the session's text is the one after it).
    void moveDiagnostics(const TextChange& change);
    // Notes an edit of the text for diagnostics computed before it (the session's text is the one after).
    void rememberDiagnosticEdit(const EditorDocumentSessionChange& change);
    static void cancel(std::optional<std::stop_source>& task);

    // Published.
    std::shared_ptr<DefaultTextProcessor> m_textProcessor;
    FileEditorState m_state;
    EditorDocumentDescriptor m_document;
    EditorThemeMode m_themeMode;
    std::unique_ptr<EditorTheme> m_theme;
    bool m_isEditable = true;
    const void* m_completionView = nullptr;
    // The latest edits, oldest first: what a version's range became in the next one.
    struct DiagnosticEdit {
        qint64 afterVersion = 0;
        EditorRange replaced;
        EditorPosition insertedEnd;
        // The same in the offsets of the text before it.
        qint64 location = 0;
        qint64 removed = 0;
        qint64 inserted = 0;
    };
    QList<DiagnosticEdit> m_diagnosticEdits;
    // What the text went through since recent versions: late answers are placed (or dropped) by it.
    EditorEditLog m_editLog;
    EditorLineLayoutMode m_lineLayoutMode = EditorLineLayoutMode::horizontalScroll;
    CompletionState m_completionState;
    EditorCompletionSourceStatus m_completionSourceStatus = EditorCompletionSourceStatus::disabled();
    QList<EditorDefinitionLocation> m_definitionLocations;
    // diagnosticDecorations(), made again on the first read after the placed ones changed.
    mutable QList<EditorDecoration> m_diagnosticDecorations;
    mutable bool m_diagnosticDecorationsStale = false;
    // The same diagnostics with their offsets in the session's text: an edit moves them by its place
    // and lengths alone, without the text from before it, and touches only those around it.
    EditorMovingDecorationList m_movingDiagnostics;
    QString m_navigationMessage;
    QTimer* m_navigationMessageTimer = nullptr;
    EditorReferencesState m_referencesState = EditorReferencesState::initial();
    std::optional<EditorSelection> m_requestedSelection;
    std::optional<EditorViewState> m_requestedViewState;
    std::optional<FocusRequest> m_requestedFocus;
    std::optional<EditorStatusMessage> m_statusMessage;
    StatusActionHandler m_statusActionHandler;

    qint64 m_contentRevision = 0;
    EditorViewState m_viewState;
    std::optional<std::pair<qint64, qint64>> m_visibleLines;
    qint64 m_renderRevision = 0;
    quint64 m_diagnosticsRevision = 0;
    // The last sets that changed the diagnostics: their count, the version of the text they were
    // placed in, and the spans of its lines where they differed from the ones before.
    struct DiagnosticChange {
        quint64 revision = 0;
        qint64 version = 0;
        QList<std::pair<qint64, qint64>> lines;
    };
    static constexpr qsizetype kRememberedDiagnosticChanges = 32;
    QList<DiagnosticChange> m_diagnosticChanges;
    QList<std::shared_ptr<GutterContributor>> m_gutterContributors;
    HostCommandHandler m_hostCommandHandler;
    DocumentChangeHandler m_documentChangeHandler;
    NavigationFeedbackHandler m_navigationFeedbackHandler;
    std::function<void()> m_languageServerRetryHandler;
    QString m_workspaceRoot;
    ViewStateChangeHandler m_viewStateChangeHandler;
    std::chrono::nanoseconds m_automaticCompletionDelay = kAutomaticCompletionDelay;
    std::shared_ptr<CompletionProvider> m_completionProvider;
    std::shared_ptr<DefinitionProvider> m_definitionProvider;
    std::shared_ptr<ReferenceProvider> m_referenceProvider;
    EditorDocumentSession m_session;
    std::optional<PendingCompletionRequest> m_pendingCompletionRequest;
    std::optional<PendingDefinitionRequest> m_pendingDefinitionRequest;
    std::optional<PendingReferenceRequest> m_pendingReferenceRequest;
    qint64 m_completionRequestGeneration = 0;
    std::function<void()> m_answerMemoryRelease; // (none set: the allocator's trim)
    qint64 m_definitionRequestGeneration = 0;
    qint64 m_referenceRequestGeneration = 0;
    // Counts Escapes: each ends every request asked before it.
    quint64 m_escapes = 0;
    quint64 m_keysLeft = 0;
    // The waiting automatic completion and view-state notification: timers owned by the coordinator,
    // so they die with it. The running queries: stop sources their tasks check after each await.
    QTimer* m_automaticCompletionTimer = nullptr;
    std::optional<std::stop_source> m_completionProviderTask;
    std::optional<std::stop_source> m_definitionProviderTask;
    std::optional<std::stop_source> m_referenceProviderTask;
    std::optional<std::stop_source> m_referencePreviewTask;
    QTimer* m_viewStateNotificationTimer = nullptr;
    bool m_suppressAutomaticCompletion = false;
    bool m_isReplacingDocument = false;
    FocusTargetID m_localFocusTargetID;
    CompletionTriggerPolicy m_completionTriggerPolicy;
    EditorIndentationPolicy m_indentationPolicy;
    std::chrono::nanoseconds m_viewStateNotificationDelay = kViewStateNotificationDelay;
};

} // namespace kestrova
