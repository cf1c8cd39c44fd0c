/*
 * Holds the state of one editor and announces its changes. Text edits go to the session; when it
 * reports a change, finishTextChange() raises the revisions, updates the log and diagnostics,
 * shares the new buffer, calls the change handler and considers completion. Listeners hear
 * willChange before the state they watch is altered. Selection and scroll positions coming from
 * the view are reported after a short delay, while those set by the program are stored as requests
 * for the view. replaceDocument() swaps the whole session and drops what belonged to the old text.
 */
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/EditorCoordinatorTimers.h"

#include "AppMessaging/TaskSupport.h"
#include "AppMessagingDomain/Timestamp.h"
#include "EditorEngine/CompletionInsertion.h"
#include "EditorEngine/EditorLargeFilePolicy.h"
#include "EditorEngine/TextBufferWholeCharacters.h"
#include "EditorDomain/EditorDocumentURI.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

EditorDocumentSession freshSession(const EditorDocumentDescriptor& document, const QString& text)
{
    return EditorDocumentSession(document, text, 0, EditorSelection(0, 0), EditorMode::insert, {}, {},
                                 EditorDocumentSession::kDefaultGroupingInterval);
}

// A random UUID keeps the focus targets of two coordinators apart, so focusEditor() names this
// editor alone.
FocusTargetID newLocalFocusTargetID()
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return FocusTargetID(QStringLiteral("editor.local.") + uuid);
}

// NaN needs its own test, since a comparison with it is false and it would pass as an offset; it
// also never equals itself, so the unchanged checks of the callers would fail each time. There is
// no upper limit: -12.5 becomes 0, 90000 stays.
double clampedScrollOffset(double offset)
{
    return std::isnan(offset) || offset < 0.0 ? 0.0 : offset;
}

bool isWordUnit(QChar unit)
{
    // Half of a surrogate pair cannot be classified by itself, so a character outside the Basic
    // Multilingual Plane ends a word.
    if (unit.isSurrogate()) {
        return false;
    }
    return unit.isLetterOrNumber() || unit == u'_' || unit == u'$';
}


} // namespace

EditorCoordinator::EditorCoordinator(QString text, EditorDocumentDescriptor document, EditorThemeMode themeMode,
                                     bool isEditable, HostCommandHandler hostCommandHandler, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_themeMode(themeMode)
    , m_theme(kestrova::theme(themeMode, std::nullopt))
    , m_isEditable(isEditable)
    , m_hostCommandHandler(std::move(hostCommandHandler))
    , m_documentChangeHandler([](const EditorDocumentSessionChange&, const TextBuffer&) { })
    , m_navigationFeedbackHandler([](const QString&) { })
    , m_viewStateChangeHandler([](const EditorViewState&) { })
    , m_session(freshSession(document, text))
    , m_localFocusTargetID(newLocalFocusTargetID())
    , m_indentationPolicy(EditorIndentationOptions(QStringLiteral("    ")))
{
    m_textProcessor = std::make_shared<DefaultTextProcessor>();
    // The processor works on the session's buffer, so it has to be handed the buffer again after
    // each text change, as finishTextChange() does.
    m_textProcessor->setSharedBuffer(m_session.sharedBuffer());
}

EditorCoordinator::~EditorCoordinator()
{
    // The timers go with this object; the running queries are told to stop and deliver nothing.
    cancel(m_completionProviderTask);
    cancel(m_definitionProviderTask);
    cancel(m_referenceProviderTask);
    cancel(m_referencePreviewTask);
}

// Takes the complete new text. Without selectionAfter the present selection is passed on; if the
// session reports no change, the revisions stay and the change handler is not called.
void EditorCoordinator::setText(const QString& text, std::optional<EditorSelection> selectionAfter)
{
    emit willChange();
    // Set only while replaceDocument() announces the swap: an edit made by a listener at that
    // moment would go into a session about to be discarded.
    if (m_isReplacingDocument) {
        return;
    }
    const auto change = m_session.applyText(text, selectionAfter.value_or(m_session.selection()),
                                            EditorDocumentChangeSource::typing(), Timestamp::now());
    if (change.has_value()) {
        finishTextChange(*change);
    }
}

void EditorCoordinator::setTextWithoutAutomaticCompletion(const QString& text,
                                                          std::optional<EditorSelection> selectionAfter)
{
    // Set before the call because the change is finished inside setText(); finishTextChange()
    // reads the flag and clears it.
    m_suppressAutomaticCompletion = true;
    setText(text, selectionAfter);
}

// Follows the path of setText(), but marks the change as external instead of typing and starts no
// automatic completion.
void EditorCoordinator::setTextAsOwnStep(const QString& text)
{
    emit willChange();
    if (m_isReplacingDocument) {
        return;
    }
    m_suppressAutomaticCompletion = true;
    const auto change = m_session.applyText(text, m_session.selection(), EditorDocumentChangeSource::external(),
                                            Timestamp::now());
    if (change.has_value()) {
        finishTextChange(*change);
    }
}

// The counterpart of setText() for a caller that knows the edit: the session gets a buffer and the
// replacement instead of the complete text, and the rest of the path is the same.
void EditorCoordinator::applyTextChange(const TextBuffer& buffer, const EditorTextReplacement& replacement,
                                        std::optional<EditorSelection> selectionAfter)
{
    emit willChange();
    if (m_isReplacingDocument) {
        return;
    }
    const auto change = m_session.applyChange(buffer, replacement, selectionAfter.value_or(m_session.selection()),
                                              EditorDocumentChangeSource::typing(), Timestamp::now());
    if (change.has_value()) {
        finishTextChange(*change);
    }
}

std::optional<EditorTextReplacement> EditorCoordinator::undo()
{
    return stepHistory(false);
}

std::optional<EditorTextReplacement> EditorCoordinator::redo()
{
    return stepHistory(true);
}

// Shared by undo() and redo(). The checks come before willChange, so a read-only editor or an
// empty history announces nothing.
std::optional<EditorTextReplacement> EditorCoordinator::stepHistory(bool redo)
{
    if (!m_isEditable || m_isReplacingDocument || !(redo ? m_session.canRedo() : m_session.canUndo())) {
        return std::nullopt;
    }
    emit willChange();
    // Read before the step, because the returned replacement names the revision it starts from and
    // the buffer carries another one afterwards.
    const quint64 beforeRevision = m_session.buffer().revision();
    const Timestamp now = Timestamp::now();
    const std::optional<EditorDocumentSessionChange> change = redo ? m_session.redo(now) : m_session.undo(now);
    if (!change) {
        return std::nullopt;
    }
    // A list or pending request belongs to the text before the step, and the step itself must not
    // open a new one.
    cancelAutomaticCompletion();
    closeCompletionList();
    m_suppressAutomaticCompletion = true;
    finishTextChange(*change);
    const TextChange& text = change->textChange;
    const qint64 location = m_session.lastChangeLocation();
    // Describes the step in the offsets of the text before it. A step that takes out "abc" at
    // offset 10 gives the range (10, 3) and an empty inserted text.
    return EditorTextReplacement{beforeRevision,
                                 EditorTextRange(location, text.replacedText.size()),
                                 text.range,
                                 text.replacedText,
                                 text.insertedText};
}

// The common end of text edits, called once the session already holds the new text. The log,
// diagnostics, buffer and revisions are brought up to date before the handler runs, so a handler
// that asks this object finds them matching the text it is given.
void EditorCoordinator::finishTextChange(const EditorDocumentSessionChange& change)
{
    ++m_contentRevision;
    m_editLog.record(change, m_session.lastChangeLocation());
    rememberDiagnosticEdit(change);
    if (!m_movingDiagnostics.isEmpty()) {
        moveDiagnostics(change.textChange);
    }
    m_textProcessor->setSharedBuffer(m_session.sharedBuffer());
    ++m_renderRevision;
    if (m_documentChangeHandler) {
        m_documentChangeHandler(change, m_session.buffer());
    }
    if (!m_suppressAutomaticCompletion) {
        // The caret is taken from the change, not from the selection: the start of the change plus
        // what was inserted, in UTF-16 units. Typing "." at offset 7 gives 8.
        const qint64 caret =
            m_session.buffer().offset(change.textChange.range.start) + change.textChange.insertedText.size();
        // A list already open is narrowed first; only then does the policy decide whether this
        // change asks for a new request.
        refilterCompletion(caret);
        if (const auto trigger = m_completionTriggerPolicy.trigger(change.textChange, m_document.language)) {
            scheduleAutomaticCompletion(caret, trigger->kind, trigger->character);
        }
    }
    // Cleared whether or not it was set, so a suppression covers a single change.
    m_suppressAutomaticCompletion = false;
}

void EditorCoordinator::setLineLayoutMode(EditorLineLayoutMode mode)
{
    emit willChange();
    m_lineLayoutMode = mode;
}

// Records only what the view is asked to select. The session's selection is a separate step, so
// callers that want both do both, as selectRange() does.
void EditorCoordinator::setRequestedSelection(std::optional<EditorSelection> selection)
{
    emit willChange();
    m_requestedSelection = selection;
}

void EditorCoordinator::setRequestedViewState(std::optional<EditorViewState> viewState)
{
    emit willChange();
    m_requestedViewState = viewState;
}

void EditorCoordinator::setRequestedFocus(std::optional<FocusRequest> request)
{
    emit willChange();
    m_requestedFocus = std::move(request);
}

// The order of the list matters: gutterItems() keeps it between items of equal priority.
void EditorCoordinator::setGutterContributors(QList<std::shared_ptr<GutterContributor>> contributors)
{
    m_gutterContributors = std::move(contributors);
    ++m_renderRevision;
}

bool EditorCoordinator::isLargeFile(qint64 byteThreshold, qint64 lineThreshold, qint64 visibleContextLines) const
{
    return EditorLargeFilePolicy(byteThreshold, lineThreshold, visibleContextLines).isLarge(m_session.buffer());
}

// The pointer serves as an identity and is compared, not dereferenced.
void EditorCoordinator::setCompletionView(const void* view)
{
    if (view == m_completionView) {
        return;
    }
    emit willChange();
    m_completionView = view;
}

void EditorCoordinator::setEditable(bool isEditable)
{
    emit willChange();
    m_isEditable = isEditable;
}

void EditorCoordinator::setStatusMessage(std::optional<EditorStatusMessage> message)
{
    // Repeating the same message stays silent, so listeners are not woken for nothing.
    if (message == m_statusMessage) {
        return;
    }
    emit willChange();
    m_statusMessage = std::move(message);
}

// Changes the descriptor and leaves the text alone. It is kept both here and in the session, and
// the two must stay equal; that is why it is copied first and moved second.
void EditorCoordinator::setDocument(EditorDocumentDescriptor document)
{
    emit willChange();
    m_document = document;
    m_session.setDocument(std::move(document));
}

void EditorCoordinator::replaceDocument(const QString& text, EditorDocumentDescriptor document,
                                        std::optional<EditorRange> selection)
{
    replaceDocument(TextBuffer(text), std::move(document), selection);
}

// Works in three stages: stop what was asked about the old text, announce and swap the session,
// then reset what depends on the text and report the new view state. The stages must stay in this
// order, since the selection is computed from the new buffer.
void EditorCoordinator::replaceDocument(TextBuffer buffer, EditorDocumentDescriptor document,
                                        std::optional<EditorRange> selection)
{
    cancelAutomaticCompletion();
    m_pendingCompletionRequest.reset();
    m_pendingDefinitionRequest.reset();
    // Raising the generations sets requests made for the old text apart from those made for the
    // new one.
    ++m_completionRequestGeneration;
    ++m_definitionRequestGeneration;
    // A search still running was about the text that goes.
    abandonReferencesSearch(QStringLiteral("The text was replaced before the answer came: ask again"));
    closeCompletionList();
    setRequestedViewState(std::nullopt);

    // Built in full before the swap is announced, so replacing the old session is a single move.
    EditorDocumentSession session(document, std::move(buffer));
    m_diagnosticDecorations.clear();
    m_diagnosticDecorationsStale = false;
    // What a text change announces, without the change (an edit reported meanwhile is dropped): the
    // session is replaced below.
    m_isReplacingDocument = true;
    emit willChange();
    m_isReplacingDocument = false;
    ++m_contentRevision;
    ++m_renderRevision;
    emit willChange();
    m_document = std::move(document);
    m_session = std::move(session);
    emit willChange();
    m_textProcessor = std::make_shared<DefaultTextProcessor>();
    m_textProcessor->setSharedBuffer(m_session.sharedBuffer());
    // Moved diagnostics and logged edits refer to positions in the old text and would point at
    // unrelated places in the new one.
    m_movingDiagnostics.clear();
    m_diagnosticEdits.clear();
    m_editLog.clear();
    ++m_diagnosticsRevision;
    m_diagnosticChanges.clear();
    // The processor was made anew above, so it must be given the completion provider again.
    m_textProcessor->setCompletionProvider(m_completionProvider);

    EditorSelection initial(0, 0);
    if (selection.has_value()) {
        // A start before the text is raised to 0, and a range whose end lies before its start
        // shrinks to a caret: offsets 12 and 8 give location 12, length 0.
        const qint64 start = std::max<qint64>(0, m_session.buffer().offset(selection->start));
        const qint64 end = m_session.buffer().offset(selection->end);
        initial = EditorSelection(start, std::max<qint64>(0, end - start));
    }
    setRequestedSelection(initial);
    m_session.select(initial); // clamped to the text by the session
    m_viewState = EditorViewState{initial, 0.0, 0.0};
    // The new state is reported right below, so a pending timer would only report it a second
    // time.
    cancelViewStateNotification();
    if (m_viewStateChangeHandler) {
        m_viewStateChangeHandler(m_viewState);
    }
}

// Collects the contributors' items for the given lines, highest priority first. Folding is
// recognised by the contributor's id, so that contributor must keep the id "folding" for
// includeFolding to work.
QList<GutterItem> EditorCoordinator::gutterItems(const EditorLineRange& lines, bool includeFolding) const
{
    QList<GutterItem> items;
    for (const auto& contributor : m_gutterContributors) {
        if (!includeFolding && contributor->id() == QStringLiteral("folding")) {
            continue;
        }
        items += contributor->items(m_session.buffer(), m_state, lines);
    }
    // The sort is stable so that items of equal priority keep the order of their contributors and
    // do not swap places between calls.
    std::stable_sort(items.begin(), items.end(),
                     [](const GutterItem& left, const GutterItem& right) { return left.priority > right.priority; });
    return items;
}

qint64 EditorCoordinator::toggleBreakpoint(qint64 line)
{
    return setEditorState(m_state.toggleBreakpoint(line));
}

qint64 EditorCoordinator::toggleFold(qint64 line)
{
    return setEditorState(m_state.toggleFold(line));
}

// The toggles end here, so each one is announced and raises the render revision. The value
// returned is the revision after the raise, which already includes the change.
qint64 EditorCoordinator::setEditorState(FileEditorState state)
{
    emit willChange();
    m_state = std::move(state);
    return ++m_renderRevision;
}

// Definitions.

QString EditorCoordinator::wordAtOffset(qint64 offset) const
{
    return wordAtOffset(m_session.buffer(), offset);
}

// Grows outwards from the caret in both directions, so a caret just behind a word still finds it.
// In "foo.bar" offset 5 gives "bar", and offset 3, before the dot, gives "foo". Offsets outside
// the text are clamped first.
QString EditorCoordinator::wordAtOffset(const TextBuffer& text, qint64 offset)
{
    const qint64 caret = std::clamp<qint64>(offset, 0, text.utf16Length());
    qint64 start = caret;
    while (start > 0 && isWordUnit(text.at(start - 1))) {
        --start;
    }
    qint64 end = caret;
    while (end < text.utf16Length() && isWordUnit(text.at(end))) {
        ++end;
    }
    // With no word unit on either side a placeholder is returned, so the result is not empty.
    if (end == start) {
        return QStringLiteral("symbol");
    }
    return text.mid(start, end - start);
}

// Selection and view state.

EditorSelection EditorCoordinator::clampedSelection(qint64 location, qint64 length) const
{
    // The start is clamped first, which keeps the room left for the length from going negative. In
    // a text of 10 units, location 8 with length 5 becomes (8, 2).
    const qint64 textLength = m_session.buffer().utf16Length();
    const qint64 start = std::clamp<qint64>(location, 0, textLength);
    return EditorSelection(start, std::clamp<qint64>(length, 0, textLength - start));
}

void EditorCoordinator::updateSelection(qint64 location, qint64 length)
{
    const EditorSelection selection = clampedSelection(location, length);
    // An edit may have moved the session's selection already; the view state still hears of it.
    if (selection == m_session.selection() && selection == m_viewState.selection) {
        return;
    }
    // The caret rule runs last, when the session and the view state both hold the new selection.
    m_session.select(selection);
    recordSelectionInViewState(selection);
    applyCaretMoveRule(selection);
}

void EditorCoordinator::recordSelectionInViewState(const EditorSelection& selection)
{
    const EditorSelection clamped = clampedSelection(selection.location, selection.length);
    // An unchanged selection starts no timer.
    if (clamped == m_viewState.selection) {
        return;
    }
    m_viewState.selection = clamped;
    startViewStateNotification();
}

// For positions the view reports: they are recorded and announced after the delay, without asking
// the view to move. setScrollOffset() is the opposite direction.
void EditorCoordinator::updateScrollOffset(double horizontal, double vertical)
{
    const double clampedHorizontal = clampedScrollOffset(horizontal);
    const double clampedVertical = clampedScrollOffset(vertical);
    if (clampedHorizontal == m_viewState.scrollHorizontal && clampedVertical == m_viewState.scrollVertical) {
        return;
    }
    m_viewState.scrollHorizontal = clampedHorizontal;
    m_viewState.scrollVertical = clampedVertical;
    startViewStateNotification();
}

// A running timer is not restarted, so steady scrolling is reported once per delay instead of only
// when it ends.
void EditorCoordinator::startViewStateNotification()
{
    if (m_viewStateNotificationTimer != nullptr) {
        return; // the pending one reports the latest state
    }
    // A timer of this object: it dies with the coordinator, and stopping it cancels the notification.
    m_viewStateNotificationTimer = new QTimer(this);
    m_viewStateNotificationTimer->setSingleShot(true);
    m_viewStateNotificationTimer->setTimerType(Qt::PreciseTimer);
    QTimer* timer = m_viewStateNotificationTimer;
    connect(timer, &QTimer::timeout, this, [this, timer] {
        // A timer that was cancelled or replaced in the meantime must not report.
        if (m_viewStateNotificationTimer != timer) {
            return;
        }
        // Cleared before the handler runs, so a change made by the handler can start a new timer.
        // The timer is deleted later because it is still emitting its signal here.
        m_viewStateNotificationTimer = nullptr;
        timer->deleteLater();
        if (m_viewStateChangeHandler) {
            m_viewStateChangeHandler(m_viewState);
        }
    });
    timer->start(timerMilliseconds(m_viewStateNotificationDelay));
}

void EditorCoordinator::cancelViewStateNotification()
{
    if (m_viewStateNotificationTimer != nullptr) {
        // Stopped first, because deleteLater() takes effect only back in the event loop and the
        // timer could fire before that.
        m_viewStateNotificationTimer->stop();
        m_viewStateNotificationTimer->deleteLater();
        m_viewStateNotificationTimer = nullptr;
    }
}

void EditorCoordinator::notifyViewStateNow()
{
    // The pending report is dropped, or the handler would hear the same state twice.
    cancelViewStateNotification();
    if (m_viewStateChangeHandler) {
        m_viewStateChangeHandler(m_viewState);
    }
}

// Restores a stored state, which may come from a longer text, so it is clamped to the present one
// first. The view gets it as a request, the session gets the selection, and the handler is told
// without delay.
void EditorCoordinator::applyViewState(const EditorViewState& viewState)
{
    const EditorViewState clamped{
        clampedSelection(viewState.selection.location, viewState.selection.length),
        clampedScrollOffset(viewState.scrollHorizontal), clampedScrollOffset(viewState.scrollVertical)};
    m_viewState = clamped;
    setRequestedViewState(clamped);
    m_session.select(clamped.selection);
    notifyViewStateNow();
}

// An axis that is not given keeps its present offset. Unlike updateScrollOffset() this also asks
// the view to scroll and reports at once.
void EditorCoordinator::setScrollOffset(std::optional<double> horizontal, std::optional<double> vertical)
{
    const double clampedHorizontal = clampedScrollOffset(horizontal.value_or(m_viewState.scrollHorizontal));
    const double clampedVertical = clampedScrollOffset(vertical.value_or(m_viewState.scrollVertical));
    if (clampedHorizontal == m_viewState.scrollHorizontal && clampedVertical == m_viewState.scrollVertical) {
        return;
    }
    m_viewState.scrollHorizontal = clampedHorizontal;
    m_viewState.scrollVertical = clampedVertical;
    setRequestedViewState(m_viewState);
    notifyViewStateNow();
}

bool EditorCoordinator::selectRange(const EditorRange& range)
{
    // Every place named for this document (a definition, a reference, one another document opens
    // here) lands through the same check: a selection splitting a character would leave half of it
    // to the next key, and the text could no longer be saved.
    const std::optional<EditorSelection> selection = wholeCharacterSelection(m_session.buffer(), range);
    if (!selection) {
        sendNavigationFeedback(QStringLiteral("The place asked for splits a character: nothing was selected"));
        return false;
    }
    // The view is asked through the request, while the session takes the selection at once; the
    // view state then reports it after the usual delay.
    setRequestedSelection(*selection);
    m_session.select(clampedSelection(selection->location, selection->length));
    recordSelectionInViewState(*selection);
    return true;
}

EditorRange EditorCoordinator::selectionRange() const
{
    const EditorSelection selection = m_session.selection();
    EditorPosition start = m_session.buffer().position(selection.location);
    EditorPosition end = m_session.buffer().position(selection.location + selection.length);
    // Pairs compare by line and then by column, so the returned range runs forwards whichever way
    // the two ends came out.
    if (std::pair(end.line, end.column) < std::pair(start.line, start.column)) {
        std::swap(start, end);
    }
    return EditorRange(start, end);
}

// Theme, editing and commands.

void EditorCoordinator::setThemeMode(EditorThemeMode mode)
{
    emit willChange();
    m_themeMode = mode;
    m_theme = kestrova::theme(mode, std::nullopt);
}

// Matters only in system mode; a theme chosen by the user does not follow the desktop. The scheme
// is passed along, so the theme is made for the one just announced.
void EditorCoordinator::applyColorScheme(ShellColorScheme scheme)
{
    if (m_themeMode != EditorThemeMode::system) {
        return;
    }
    emit willChange();
    m_theme = kestrova::theme(EditorThemeMode::system, scheme);
}

// Prepares both kinds of smart edit: the selection is clamped and stored, and completion for the
// text before the edit is closed, cancelled and outdated by a new generation.
EditorSelection EditorCoordinator::selectForSmartEdit(qint64 location, qint64 length)
{
    const EditorSelection selection = clampedSelection(location, length);
    m_session.select(selection);
    closeCompletionList();
    cancelAutomaticCompletion();
    ++m_completionRequestGeneration;
    return selection;
}

// Computes the edit and applies it here as a complete new text. smartEdit() only computes it and
// leaves applying to the caller.
TextEditResult EditorCoordinator::performSmartEdit(EditorSmartEditCommand command, qint64 location, qint64 length)
{
    const EditorSelection selection = selectForSmartEdit(location, length);
    const TextEditResult result = m_indentationPolicy.apply(command, m_session.buffer(), selection);
    setTextWithoutAutomaticCompletion(result.text, result.selection);
    return result;
}

EditorSmartEdit EditorCoordinator::smartEdit(EditorSmartEditCommand command, qint64 location, qint64 length)
{
    const EditorSelection selection = selectForSmartEdit(location, length);
    EditorSmartEdit edit = m_indentationPolicy.edit(command, m_session.buffer(), selection);
    // The flag is meant for the change the caller will make. An edit that alters nothing brings no
    // such change, and the flag would then silence the next typed one.
    m_suppressAutomaticCompletion = edit.changesText();
    return edit;
}

// Returns whether the command was handled; false leaves it to the caller.
bool EditorCoordinator::handleCommand(const EditorCommand& command)
{
    if (const auto* fold = std::get_if<EditorCommand::ToggleFold>(&command.value)) {
        toggleFold(fold->line);
        return true;
    }
    if (const auto* layout = std::get_if<EditorCommand::SetLineLayout>(&command.value)) {
        setLineLayoutMode(layout->preference == EditorLineLayoutPreference::fullLineWidth
                              ? EditorLineLayoutMode::fullLineWidth
                              : EditorLineLayoutMode::horizontalScroll);
        return true;
    }
    if (std::holds_alternative<EditorCommand::CloseCompletion>(command.value)) {
        closeCompletionList();
        return true;
    }
    if (std::holds_alternative<EditorCommand::RequestDefinition>(command.value)) {
        // The place is captured now, but the request starts on a later turn of the event loop, so
        // a caret moved in between does not change the question. With this object as context, the
        // call is dropped if the coordinator is gone by then.
        QTimer::singleShot(0, this, [this, asked = askedPlaceNow()] {
            startDetached(requestDefinition(asked.selection.location, asked), QStringLiteral("definition command"));
        });
        return true;
    }
    if (std::holds_alternative<EditorCommand::RequestReferences>(command.value)) {
        QTimer::singleShot(0, this, [this, asked = askedPlaceNow()] {
            startDetached(requestReferences(asked.selection.location, true, asked),
                          QStringLiteral("references command"));
        });
        return true;
    }
    return false;
}

void EditorCoordinator::toggleLineLayoutMode()
{
    setLineLayoutMode(m_lineLayoutMode == EditorLineLayoutMode::horizontalScroll ? EditorLineLayoutMode::fullLineWidth
                                                                                  : EditorLineLayoutMode::horizontalScroll);
}

// Without a handler the command is dropped silently.
void EditorCoordinator::sendHostCommand(const EditorHostCommand& command)
{
    if (m_hostCommandHandler) {
        m_hostCommandHandler(command);
    }
}

// Focus.

void EditorCoordinator::receiveFocus(const FocusRequest& request)
{
    setRequestedFocus(request);
}

void EditorCoordinator::requestFocus(const FocusTargetID& targetID, const FocusReason& reason)
{
    // A new UUID for each request makes two requests for the same target differ, so the second can
    // be told from the first.
    setRequestedFocus(FocusRequest{QUuid::createUuid(), targetID, reason});
}

void EditorCoordinator::focusEditor(const FocusReason& reason)
{
    requestFocus(m_localFocusTargetID, reason);
}

} // namespace kestrova
