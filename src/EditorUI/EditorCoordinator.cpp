#include "EditorUI/EditorCoordinator.h"

#include "AppMessaging/TaskSupport.h"
#include "AppMessagingDomain/Timestamp.h"
#include "EditorEngine/CompletionInsertion.h"
#include "EditorEngine/EditorLargeFilePolicy.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace kestrova {

namespace {

EditorDocumentSession freshSession(const EditorDocumentDescriptor& document, const QString& text)
{
    return EditorDocumentSession(document, text, 0, EditorSelection(0, 0), EditorMode::insert, {}, {},
                                 EditorDocumentSession::kDefaultGroupingInterval);
}

FocusTargetID newLocalFocusTargetID()
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return FocusTargetID(QStringLiteral("editor.local.") + uuid);
}

int timerMilliseconds(std::chrono::nanoseconds delay)
{
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    return int(std::clamp<qint64>(milliseconds, 0, std::numeric_limits<int>::max()));
}

} // namespace

EditorCoordinator::EditorCoordinator(QString text, EditorDocumentDescriptor document, EditorThemeMode themeMode,
                                     bool isEditable, HostCommandHandler hostCommandHandler, QObject* parent)
    : QObject(parent)
    , m_text(text)
    , m_document(document)
    , m_themeMode(themeMode)
    , m_theme(kestrova::theme(themeMode, std::nullopt))
    , m_isEditable(isEditable)
    , m_hostCommandHandler(std::move(hostCommandHandler))
    , m_documentChangeHandler([](const EditorDocumentSessionChange&, const QString&) { })
    , m_navigationFeedbackHandler([](const QString&) { })
    , m_viewStateChangeHandler([](const EditorViewState&) { })
    , m_session(freshSession(document, text))
    , m_localFocusTargetID(newLocalFocusTargetID())
    , m_indentationPolicy(EditorIndentationOptions(QStringLiteral("    ")))
{
    m_textProcessor = std::make_shared<DefaultTextProcessor>(m_session.buffer());
}

EditorCoordinator::~EditorCoordinator()
{
    // The timers go with this object; the running queries are told to stop and deliver nothing.
    cancel(m_completionProviderTask);
    cancel(m_definitionProviderTask);
    cancel(m_referenceProviderTask);
    cancel(m_referencePreviewTask);
}

void EditorCoordinator::setText(const QString& text)
{
    emit willChange();
    m_text = text;
    runTextChangeFlow();
}

void EditorCoordinator::setTextWithoutAutomaticCompletion(const QString& text)
{
    m_suppressAutomaticCompletion = true;
    setText(text);
}

void EditorCoordinator::runTextChangeFlow()
{
    if (m_isReplacingDocument) {
        return;
    }
    const auto change = m_session.applyText(m_text, m_session.selection(), EditorDocumentChangeSource::typing(),
                                            Timestamp::now());
    if (!change.has_value()) {
        return;
    }
    ++m_contentRevision;
    m_textProcessor->setBuffer(m_session.buffer());
    ++m_renderRevision;
    if (m_documentChangeHandler) {
        m_documentChangeHandler(*change, m_session.text());
    }
    if (!m_suppressAutomaticCompletion) {
        const qint64 caret =
            m_session.buffer().offset(change->textChange.range.start) + change->textChange.insertedText.size();
        refilterCompletion(caret);
        if (const auto trigger = m_completionTriggerPolicy.trigger(change->textChange, m_document.language)) {
            scheduleAutomaticCompletion(caret, trigger->kind, trigger->character);
        }
    }
    m_suppressAutomaticCompletion = false;
}

void EditorCoordinator::setLineLayoutMode(EditorLineLayoutMode mode)
{
    emit willChange();
    m_lineLayoutMode = mode;
}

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

void EditorCoordinator::setGutterContributors(QList<std::shared_ptr<GutterContributor>> contributors)
{
    m_gutterContributors = std::move(contributors);
    ++m_renderRevision;
}

bool EditorCoordinator::isLargeFile(qint64 byteThreshold, qint64 lineThreshold, qint64 visibleContextLines) const
{
    return EditorLargeFilePolicy(byteThreshold, lineThreshold, visibleContextLines).isLarge(m_text, m_session.buffer());
}

void EditorCoordinator::setEditable(bool isEditable)
{
    emit willChange();
    m_isEditable = isEditable;
}

void EditorCoordinator::setDocument(EditorDocumentDescriptor document)
{
    emit willChange();
    m_document = document;
    m_session.setDocument(std::move(document));
}

void EditorCoordinator::replaceDocument(const QString& text, EditorDocumentDescriptor document,
                                        std::optional<EditorRange> selection)
{
    cancelAutomaticCompletion();
    m_pendingCompletionRequest.reset();
    m_pendingDefinitionRequest.reset();
    m_pendingReferenceRequest.reset();
    ++m_completionRequestGeneration;
    ++m_definitionRequestGeneration;
    ++m_referenceRequestGeneration;
    closeCompletionList();
    setRequestedViewState(std::nullopt);

    EditorDocumentSession session = freshSession(document, text);
    m_isReplacingDocument = true;
    setText(text);
    m_isReplacingDocument = false;
    ++m_contentRevision;
    ++m_renderRevision;
    emit willChange();
    m_document = std::move(document);
    m_session = std::move(session);
    emit willChange();
    m_textProcessor = std::make_shared<DefaultTextProcessor>(m_session.buffer());
    m_textProcessor->setCompletionProvider(m_completionProvider);

    EditorSelection initial(0, 0);
    if (selection.has_value()) {
        const qint64 start = std::max<qint64>(0, m_session.buffer().offset(selection->start));
        const qint64 end = m_session.buffer().offset(selection->end);
        initial = EditorSelection(start, std::max<qint64>(0, end - start));
    }
    setRequestedSelection(initial);
    m_session.select(initial); // clamped to the text by the session
    m_viewState = EditorViewState{initial, 0.0, 0.0};
    if (m_viewStateNotificationTimer != nullptr) {
        m_viewStateNotificationTimer->stop();
    }
    if (m_viewStateChangeHandler) {
        m_viewStateChangeHandler(m_viewState);
    }
}

QList<GutterItem> EditorCoordinator::gutterItems(const EditorLineRange& lines, bool includeFolding) const
{
    QList<GutterItem> items;
    for (const auto& contributor : m_gutterContributors) {
        if (!includeFolding && contributor->id() == QStringLiteral("folding")) {
            continue;
        }
        items += contributor->items(m_session.buffer(), m_state, lines);
    }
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

qint64 EditorCoordinator::setEditorState(FileEditorState state)
{
    emit willChange();
    m_state = std::move(state);
    return ++m_renderRevision;
}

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
        QTimer::singleShot(0, this, [this, request = *parked] {
            startDetached(requestCompletion(request.offset, request.triggerKind, request.triggerCharacter),
                          QStringLiteral("parked completion request"));
        });
    }
}

void EditorCoordinator::setCompletionSourceStatus(EditorCompletionSourceStatus status)
{
    emit willChange();
    m_completionSourceStatus = std::move(status);
}

QCoro::Task<void> EditorCoordinator::requestCompletion(qint64 offset, CompletionTriggerKind kind,
                                                       std::optional<QString> triggerCharacter)
{
    const qint64 generation = ++m_completionRequestGeneration;
    cancelCompletionProviderTask();
    if (!m_completionProvider) {
        if (m_completionSourceStatus.isWaitingForLanguageServer()) {
            m_pendingCompletionRequest = PendingCompletionRequest{offset, kind, triggerCharacter};
        }
        closeCompletionList();
        co_return;
    }
    const TextBuffer buffer = m_session.buffer();
    const qint64 caret = buffer.clampedOffset(offset);
    const EditorPosition anchor = buffer.position(caret);
    const CompletionReplacementContext context = CompletionInsertion::replacementContext(buffer, caret);
    if (kind == CompletionTriggerKind::invoked) {
        closeCompletionList();
    }
    std::stop_source stop;
    m_completionProviderTask = stop;
    const std::shared_ptr<CompletionProvider> provider = m_completionProvider;
    const CompletionRequest request{anchor, kind, triggerCharacter};
    const QPointer<EditorCoordinator> self(this);
    QCoro::Task<QList<CompletionItem>> query = provider->completions(request, buffer);
    QList<CompletionItem> items = co_await std::move(query);
    // Only `self` may be touched until it is known to be alive.
    if (self.isNull() || stop.stop_requested() || m_completionRequestGeneration != generation) {
        co_return;
    }
    m_completionProviderTask.reset();
    emit willChange();
    if (items.isEmpty()) {
        m_completionState.close();
    } else {
        m_completionState.open(std::move(items), anchor, context.query, context.replacementRange);
    }
}

void EditorCoordinator::scheduleAutomaticCompletion(qint64 offset, CompletionTriggerKind kind,
                                                    std::optional<QString> triggerCharacter)
{
    if (!m_completionProvider) {
        if (m_completionSourceStatus.isWaitingForLanguageServer()) {
            m_pendingCompletionRequest = PendingCompletionRequest{offset, kind, std::move(triggerCharacter)};
        }
        return;
    }
    cancelAutomaticCompletion();
    // A timer of this object: it dies with the coordinator, and stopping it is cancelling the wait.
    m_automaticCompletionTimer = new QTimer(this);
    m_automaticCompletionTimer->setSingleShot(true);
    QTimer* timer = m_automaticCompletionTimer;
    connect(timer, &QTimer::timeout, this, [this, timer, offset, kind, triggerCharacter] {
        if (m_automaticCompletionTimer == timer) {
            m_automaticCompletionTimer = nullptr;
        }
        timer->deleteLater();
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
    emit willChange();
    m_completionState.close();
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

} // namespace kestrova
