// The coordinator's completion: asking the provider, the list's life, its keys and acceptance.
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/EditorCoordinatorTimers.h"

#include "AppMessaging/TaskSupport.h"
#include "EditorDomain/EditorDocumentURI.h"
#include "EditorEngine/CompletionInsertion.h"

#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroFuture>

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrova {

void EditorCoordinator::setCompletionProvider(std::shared_ptr<CompletionProvider> provider,
                                              std::optional<EditorCompletionSourceStatus> status)
{
    ++m_completionRequestGeneration;
    cancelAutomaticCompletion();
    cancelCompletionProviderTask();
    closeCompletionList();
    m_completionProvider = provider;
    m_textProcessor->setCompletionProvider(provider);
    if (!status.has_value()) {
        status = provider ? EditorCompletionSourceStatus::staticProvider(QStringLiteral("Completions"))
                          : EditorCompletionSourceStatus::disabled();
    }
    setCompletionSourceStatus(*status);
    if (!provider) {
        m_pendingCompletionRequest.reset();
        return;
    }
    if (const auto parked = std::exchange(m_pendingCompletionRequest, std::nullopt)) {
        // Asked now, not on a later turn: the user is waiting for this answer, and on a loaded machine
        // a turn of a window that is repainting can be long in coming.
        // For the place it was asked at: where the user has gone since, it asks nothing.
        startDetached(requestCompletion(parked->offset, parked->triggerKind, parked->triggerCharacter, parked->asked),
                      QStringLiteral("parked completion request"));
    }
}

void EditorCoordinator::setCompletionSourceStatus(EditorCompletionSourceStatus status)
{
    emit willChange();
    m_completionSourceStatus = std::move(status);
}

QCoro::Task<void> EditorCoordinator::requestCompletion(qint64 offset, CompletionTriggerKind kind,
                                                       std::optional<QString> triggerCharacter,
                                                       std::optional<AskedPlace> askedAt)
{
    const qint64 generation = ++m_completionRequestGeneration;
    cancelCompletionProviderTask();
    AskedPlace asked = askedAt ? std::move(*askedAt) : askedPlaceNow();
    if (!m_completionProvider) {
        if (kind == CompletionTriggerKind::invoked) {
            retryFailedLanguageServer();
        }
        if (m_completionSourceStatus.isWaitingForLanguageServer()) {
            m_pendingCompletionRequest = PendingCompletionRequest{offset, kind, triggerCharacter, std::move(asked)};
        }
        closeCompletionList();
        co_return;
    }
    const qint64 caret = asked.buffer.clampedOffset(offset);
    const EditorPosition anchor = asked.buffer.position(caret);
    // Asked a while ago (parked while the server started): where the user has gone since, nothing is
    // asked. Still there, the place asked stands at the same offset and position in today's text
    // (only edits after it on its line are allowed).
    if (!completionContextNow(asked, caret)) {
        co_return;
    }
    const TextBuffer buffer = m_session.buffer();
    if (kind == CompletionTriggerKind::invoked) {
        closeCompletionList();
    }
    std::stop_source stop;
    m_completionProviderTask = stop;
    const std::shared_ptr<CompletionProvider> provider = m_completionProvider;
    const CompletionRequest request{anchor, kind, triggerCharacter};
    const QPointer<EditorCoordinator> self(this);
    QCoro::Task<QList<CompletionItem>> query = provider->completions(request, buffer);
    QList<CompletionItem> items;
    std::optional<QString> failure;
    try {
        items = co_await std::move(query);
    } catch (const EditorProviderFailure& e) {
        failure = e.message();
    }
    // Only `self` may be touched until it is known to be alive.
    if (self.isNull() || stop.stop_requested() || m_completionRequestGeneration != generation) {
        co_return;
    }
    m_completionProviderTask.reset();
    if (failure) {
        // Told in the bottom bar rather than as a list that never opens.
        sendNavigationFeedback(*failure);
    }
    // An answer for a place the user has left would put its item there on the next Return.
    const std::optional<CompletionReplacementContext> context = completionContextNow(asked, caret);
    const qsizetype answered = std::max(items.size(), m_completionState.items().size());
    emit willChange();
    if (items.isEmpty() || !context) {
        m_completionState.close();
    } else {
        m_completionState.open(std::move(items), anchor, context->query, context->replacementRange);
    }
    // What it took to read the answer (and a list it replaced) is free by now.
    releaseAnswerMemoryAfter(answered);
}

void EditorCoordinator::releaseAnswerMemoryAfter(qsizetype items)
{
    if (items < kLargeCompletionAnswerItems) {
        return;
    }
    // The allocator keeps freed pages for reuse: after a list of a hundred thousand items, hundreds of
    // megabytes would stay with the process for good. Given back once the views let go of their copies.
    QTimer::singleShot(kAnswerMemoryReleaseDelay, this, [this] {
        if (m_answerMemoryRelease) {
            m_answerMemoryRelease();
            return;
        }
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    });
}

void EditorCoordinator::scheduleAutomaticCompletion(qint64 offset, CompletionTriggerKind kind,
                                                    std::optional<QString> triggerCharacter)
{
    if (!m_completionProvider) {
        if (m_completionSourceStatus.isWaitingForLanguageServer()) {
            m_pendingCompletionRequest = PendingCompletionRequest{offset, kind, std::move(triggerCharacter),
                                                                  askedPlaceNow()};
        }
        return;
    }
    cancelAutomaticCompletion();
    // A timer of this object: it dies with the coordinator, and stopping it is cancelling the wait.
    m_automaticCompletionTimer = new QTimer(this);
    m_automaticCompletionTimer->setSingleShot(true);
    QTimer* timer = m_automaticCompletionTimer;
    const EditorSelection scheduledSelection = m_session.selection();
    connect(timer, &QTimer::timeout, this, [this, timer, offset, kind, triggerCharacter, scheduledSelection] {
        if (m_automaticCompletionTimer == timer) {
            m_automaticCompletionTimer = nullptr;
        }
        timer->deleteLater();
        // The caret has moved on from where the typing asked for a list: nothing is asked.
        if (m_session.selection() != scheduledSelection) {
            return;
        }
        startDetached(requestCompletion(offset, kind, triggerCharacter), QStringLiteral("automatic completion"));
    });
    timer->start(timerMilliseconds(m_automaticCompletionDelay));
}

void EditorCoordinator::refilterCompletion(qint64 caret)
{
    if (!m_completionState.isActive()) {
        return;
    }
    const TextBuffer& buffer = m_session.buffer();
    const CompletionReplacementContext context =
        CompletionInsertion::replacementContext(buffer, buffer.clampedOffset(caret));
    const qint64 start = buffer.offset(context.replacementRange.start);
    const qint64 end = buffer.offset(context.replacementRange.end);
    emit willChange();
    if (caret >= start && caret <= std::max(start, end)) {
        m_completionState.updateQuery(context.query, context.replacementRange);
    } else {
        m_completionState.close();
    }
}

void EditorCoordinator::closeCompletionList()
{
    const qsizetype held = m_completionState.items().size();
    emit willChange();
    m_completionState.close();
    releaseAnswerMemoryAfter(held);
}

void EditorCoordinator::cancelAutomaticCompletion()
{
    if (m_automaticCompletionTimer != nullptr) {
        m_automaticCompletionTimer->stop();
        m_automaticCompletionTimer->deleteLater();
        m_automaticCompletionTimer = nullptr;
    }
}

void EditorCoordinator::cancelCompletionProviderTask()
{
    cancel(m_completionProviderTask);
}

void EditorCoordinator::cancel(std::optional<std::stop_source>& task)
{
    if (task.has_value()) {
        task->request_stop();
        task.reset();
    }
}

void EditorCoordinator::cancelReferenceTasks()
{
    cancel(m_referenceProviderTask);
    cancel(m_referencePreviewTask);
}

// Completion keys and acceptance.

BasicEditorCompletionKeyResult EditorCoordinator::handleCompletionKey(const QString& name)
{
    const std::optional<CompletionKey> key = completionKey(name);
    if (!key.has_value()) {
        return BasicEditorCompletionKeyResult::ignored();
    }
    if (*key == CompletionKey::escape) {
        // With no list up yet as much as with one: a list that arrived later would take the next Return.
        stopRequests();
    }
    emit willChange();
    const qsizetype held = m_completionState.items().size();
    const CompletionKeyHandlingResult result = m_completionState.handleKey(*key);
    if (!m_completionState.isActive()) {
        releaseAnswerMemoryAfter(held);
    }
    switch (result.kind()) {
    case CompletionKeyHandlingResult::Kind::accepted:
        return BasicEditorCompletionKeyResult::consumed(acceptCompletion(*result.acceptance()));
    case CompletionKeyHandlingResult::Kind::moved:
    case CompletionKeyHandlingResult::Kind::closed:
        return BasicEditorCompletionKeyResult::consumed();
    case CompletionKeyHandlingResult::Kind::ignored:
        break;
    }
    return BasicEditorCompletionKeyResult::ignored();
}

std::optional<TextEditResult> EditorCoordinator::acceptCompletion(const CompletionAcceptance& acceptance)
{
    // The item's own edits were made for the text of the request; what was typed since (the query
    // has grown or shrunk from the request's caret) carries them along to the caret now.
    const TextBuffer& buffer = m_session.buffer();
    const qint64 caret = acceptance.replacementRange
        ? buffer.offset(acceptance.replacementRange->start) + acceptance.query.size()
        : m_session.selection().location;
    const EditorPosition caretPosition = buffer.position(buffer.clampedOffset(caret));
    const std::optional<QUrl> url = editor::documentURL(m_document.id);
    const QString filePath = url && url->isLocalFile() ? url->toLocalFile() : QString();
    CompletionItem item = CompletionInsertion::carriedToCaret(acceptance.item, acceptance.anchor, caretPosition);
    // The item's other edits are for what completing a name brings along elsewhere (an import, an
    // include): ones that remove more than that, where the user is not looking, are not made. The
    // name the user chose still goes in, and the bar says what was left out.
    std::optional<QString> leftOut;
    if (const AdditionalEditsReach reach = CompletionInsertion::additionalEditsReach(item, buffer);
        reach.lines > kMaximumLinesCompletionEditsRemove) {
        leftOut = QStringLiteral("Completed without the completion's other edits: they would remove text from %1 lines "
                                 "(%2 to %3).")
                      .arg(reach.lines)
                      .arg(reach.firstLine)
                      .arg(reach.lastLine);
        item.additionalTextEdits.clear();
    }
    const std::optional<CompletionEditApplication> application = CompletionInsertion::apply(
        item, buffer, caretPosition, acceptance.replacementRange,
        CompletionInsertion::snippetVariables(buffer, caretPosition, filePath));
    if (!application.has_value()) {
        sendNavigationFeedback(QStringLiteral("Not completed: the completion's edits overlap one another."));
        return std::nullopt;
    }
    cancelAutomaticCompletion();
    setTextWithoutAutomaticCompletion(application->result.text, application->result.selection);
    if (leftOut) {
        sendNavigationFeedback(*leftOut);
    }
    return application->result;
}

std::optional<TextEditResult> EditorCoordinator::acceptCompletionItem(qsizetype index)
{
    if (!m_completionState.isActive()) {
        return std::nullopt;
    }
    const QList<CompletionItem> visible = m_completionState.visibleItems();
    if (index < 0 || index >= visible.size()) {
        return std::nullopt;
    }
    const CompletionSession& session = *m_completionState.session;
    const CompletionAcceptance acceptance(visible[index], session.query, session.anchor, session.replacementRange);
    closeCompletionList();
    return acceptCompletion(acceptance);
}

void EditorCoordinator::applyCaretMoveRule(const EditorSelection& selection)
{
    if (selection.length != 0 || !m_completionState.isActive()) {
        return;
    }
    const std::optional<EditorRange>& range = m_completionState.session->replacementRange;
    if (!range.has_value()) {
        return;
    }
    const qint64 start = m_session.buffer().offset(range->start);
    const qint64 end = m_session.buffer().offset(range->end);
    if (selection.location < start || selection.location > std::max(start, end)) {
        closeCompletionList();
    }
}

} // namespace kestrova
