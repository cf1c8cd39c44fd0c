// The coordinator's way to other places: definitions, references and their previews.
#include "EditorUI/EditorCoordinator.h"

#include "AppMessaging/TaskSupport.h"
#include "EditorDomain/EditorDocumentURI.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/qtconcurrenttask.h>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace kestrova {

namespace {

// A location's URI as a local file path, when it is a file URL.
std::optional<QString> filePath(const std::optional<QString>& uri)
{
    // A missing URI, a malformed one and one with another scheme all come out as no path, so
    // callers need only a single check before they treat a location as a file.
    if (!uri.has_value()) {
        return std::nullopt;
    }
    const QUrl url(*uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("file")) {
        return std::nullopt;
    }
    return localfilepath::toLocalText(url);
}

// A file URL becomes a file source; anything else becomes a virtual document named by its URI, or
// by the document's own id when there is no URI. So "untitled:1" gives a virtual document called
// "untitled:1".
EditorDocumentSource sourceOf(const EditorDocumentDescriptor& document, const std::optional<QString>& uri)
{
    if (const auto path = filePath(uri)) {
        return EditorDocumentSource::file(*path);
    }
    return EditorDocumentSource::virtualDocument(uri.value_or(document.id.rawValue));
}

// Picks the text to quote from, then cuts out the lines around the reference. The document being
// edited is quoted from the given buffer and not from disk, so its unsaved edits show; a location
// that is neither that document nor a file gets no preview.
std::optional<EditorReferencePreview> referencePreview(const EditorReferenceLocation& location,
                                                       const EditorDocumentID& documentID, const TextBuffer& buffer,
                                                       QHash<QString, std::optional<TextBuffer>>& cache,
                                                       const EditorCoordinator::PreviewFileReader& readFile)
{
    const TextBuffer* text = nullptr;
    if (editor::isSameDocument(location.document.id, location.uri, documentID)) {
        text = &buffer;
    } else if (const auto path = filePath(location.uri)) {
        // Cleaning the path lets "/a/b/../c.cpp" and "/a/c.cpp" share one cache entry.
        const QString key = QDir::cleanPath(*path);
        // Failures are cached too, as an entry without a text, so a file that cannot be read is
        // tried once however many references point into it.
        auto cached = cache.find(key);
        if (cached == cache.end()) {
            std::optional<QString> contents = readFile(key);
            cached = cache.insert(key, contents.has_value() ? std::optional<TextBuffer>(TextBuffer(std::move(*contents)))
                                                            : std::nullopt);
        }
        if (!cached->has_value()) {
            // Unreadable, too large or not text: no preview rather than a made-up empty line.
            return std::nullopt;
        }
        // This points into the hash's own value, so nothing may be inserted into the cache while
        // the pointer is in use.
        text = &**cached;
    } else {
        return std::nullopt;
    }
    const qint64 start = location.range.start.line;
    const qint64 end = location.range.end.line;
    const qint64 first = std::max<qint64>(1, start - 3);
    const qint64 last = std::min(std::max(start, end) + 3, text->lineCount());
    if (last < first) {
        return std::nullopt;
    }
    QList<EditorReferencePreviewLine> lines;
    lines.reserve(last - first + 1);
    for (qint64 line = first; line <= last; ++line) {
        lines.append(EditorReferencePreviewLine(line, text->lineInfo(line).text, start <= line && line <= end));
    }
    return EditorReferencePreview(location.id(), location.document, std::move(lines));
}

} // namespace

QString EditorCoordinator::unavailableText(const QString& otherwise) const
{
    // A server that failed says why, rather than a bare "unavailable".
    return m_completionSourceStatus.hasFailed() ? m_completionSourceStatus.title() : otherwise;
}

void EditorCoordinator::retryFailedLanguageServer()
{
    if (m_completionSourceStatus.hasFailed() && m_languageServerRetryHandler) {
        // Run through a copy, so the callable stays alive even if the call replaces the member it
        // came from.
        const auto handler = m_languageServerRetryHandler;
        handler();
    }
}

void EditorCoordinator::setDefinitionProvider(std::shared_ptr<DefinitionProvider> provider)
{
    // A request still waiting for the old provider compares this number when it resumes, and ends
    // without touching the locations or the message.
    ++m_definitionRequestGeneration;
    cancel(m_definitionProviderTask);
    m_definitionProvider = std::move(provider);
    if (!m_definitionProvider) {
        // A request parked for a server that will not come is answered, not forgotten.
        if (std::exchange(m_pendingDefinitionRequest, std::nullopt) && !m_completionSourceStatus.isWaitingForLanguageServer()) {
            sendNavigationFeedback(unavailableText(QStringLiteral("Go to Definition unavailable")));
        }
        return;
    }
    if (const auto parked = std::exchange(m_pendingDefinitionRequest, std::nullopt)) {
        // Runs from the event loop after this call has returned, and not at all if the coordinator
        // is destroyed first. The place asked from travels along, so requestDefinition judges the
        // request by where the user was when asking, not by where they are when the server is
        // ready.
        QTimer::singleShot(0, this, [this, parked = *parked] {
            startDetached(requestDefinition(parked.offset, parked.asked), QStringLiteral("parked definition request"));
        });
    }
}

void EditorCoordinator::setReferenceProvider(std::shared_ptr<ReferenceProvider> provider)
{
    ++m_referenceRequestGeneration;
    cancelReferenceTasks();
    m_referenceProvider = std::move(provider);
    // Without a provider the whole references state goes back to its start, a finished list
    // included, and a parked request is dropped with it.
    if (!m_referenceProvider) {
        m_pendingReferenceRequest.reset();
        setReferencesState(EditorReferencesState::initial());
        return;
    }
    // The slot is emptied as it is read, so a parked request is sent once even if the provider is
    // set again before the timer fires.
    if (const auto parked = std::exchange(m_pendingReferenceRequest, std::nullopt)) {
        QTimer::singleShot(0, this, [this, request = *parked] {
            startDetached(requestReferences(request.offset, request.includeDeclaration, request.asked),
                          QStringLiteral("parked references request"));
        });
    } else if (m_referencesState.isLoading) {
        // The answer on its way came from the server that went: it is dropped, and said so.
        abandonReferencesSearch(QStringLiteral("The language server changed before the answer came: ask again"));
    }
}

QCoro::Task<void> EditorCoordinator::requestDefinition(qint64 offset, std::optional<AskedPlace> askedAt)
{
    clearNavigationMessage();
    // Each request takes a new number and compares it after the wait, so of several overlapping
    // requests only the latest can jump or report.
    const qint64 generation = ++m_definitionRequestGeneration;
    cancel(m_definitionProviderTask);
    AskedPlace asked = askedAt ? std::move(*askedAt) : askedPlaceNow();
    if (!m_definitionProvider) {
        // The retry comes before the status is read: if the handler puts the server back into
        // waiting, this request is parked below instead of being refused.
        retryFailedLanguageServer();
        if (m_completionSourceStatus.isWaitingForLanguageServer()) {
            // There is one slot, so a later request made while waiting replaces the earlier one.
            m_pendingDefinitionRequest = PendingDefinitionRequest{offset, std::move(asked)};
            co_return;
        }
        setDefinitionLocations({});
        sendNavigationFeedback(unavailableText(QStringLiteral("Go to Definition unavailable")));
        co_return;
    }
    // Asked before the server was ready (or a turn ago): sent only for the place and text of then.
    if (const std::optional<QString> left = whyNoJumpSince(asked)) {
        setDefinitionLocations({});
        sendNavigationFeedback(*left);
        co_return;
    }
    // The buffer, the request and the provider are locals of the coroutine, so they last until the
    // answer comes even if the coordinator's members are replaced or the coordinator is gone.
    const TextBuffer buffer = m_session.buffer();
    const qint64 caret = buffer.clampedOffset(offset);
    const QString word = wordAtOffset(caret);
    const EditorDefinitionRequest request{m_document, buffer.position(caret)};
    std::stop_source stop;
    // Both copies share one stop state: cancelling through the member is what the local sees after
    // the wait.
    m_definitionProviderTask = stop;
    const std::shared_ptr<DefinitionProvider> provider = m_definitionProvider;
    const QPointer<EditorCoordinator> self(this);
    QCoro::Task<QList<EditorDefinitionLocation>> query = provider->definitions(request, buffer);
    QList<EditorDefinitionLocation> locations;
    std::optional<QString> failure;
    try {
        locations = co_await std::move(query);
    } catch (const EditorProviderFailure& e) {
        failure = e.message();
    }
    // The null check must come first, since the coordinator may have been destroyed during the
    // wait and reading its generation would then touch freed memory.
    if (self.isNull() || stop.stop_requested() || m_definitionRequestGeneration != generation) {
        co_return;
    }
    // Reset only after the check above: for an outdated request the member may already hold the
    // stop source of a newer one.
    m_definitionProviderTask.reset();
    if (const std::optional<QString> left = whyNoJumpSince(asked)) {
        // A jump now would take the user from where they went, or select over what they typed.
        setDefinitionLocations({});
        sendNavigationFeedback(*left);
        co_return;
    }
    // After a failure the list is still empty here, so the locations of an earlier request are
    // cleared before the message goes out.
    setDefinitionLocations(locations);
    if (failure) {
        // Not "no definition": the question went unanswered.
        sendNavigationFeedback(*failure);
        co_return;
    }
    if (locations.isEmpty()) {
        sendNavigationFeedback(QStringLiteral("No definition found for ") + word);
        co_return;
    }
    // With several definitions the first one is opened, while the full list stays in
    // m_definitionLocations.
    const EditorDefinitionLocation first = locations.first();
    if (openLocation(first.document, first.range, first.uri)) {
        sendNavigationFeedback(QStringLiteral("Opened definition for ") + word);
    }
}

bool EditorCoordinator::openLocation(const EditorDocumentDescriptor& document, const EditorRange& range,
                                     const std::optional<QString>& uri)
{
    if (editor::isSameDocument(document.id, uri, m_document.id)) {
        return selectRange(range);
    }
    // Another document opens with the caret at the place, not a selection: it may still be loading
    // when the next keys come, and those would replace a selection the user never saw.
    sendHostCommand(EditorHostCommand::openDocument(
        EditorOpenDocumentRequest{document, sourceOf(document, uri), EditorRange(range.start, range.start)}));
    // True here means that the open command was sent, not that the document has opened.
    return true;
}

void EditorCoordinator::setDefinitionLocations(QList<EditorDefinitionLocation> locations)
{
    // Sent before the assignment, so a listener that reads the locations during the signal still
    // sees the old ones.
    emit willChange();
    m_definitionLocations = std::move(locations);
}


// References.

void EditorCoordinator::setReferencesState(EditorReferencesState state)
{
    // Callers change a copy of the state and hand it over whole, so one signal covers the change
    // and no half-changed state is seen.
    emit willChange();
    m_referencesState = std::move(state);
}

// Waits twice, first for the provider's locations and then for the previews, and after each wait
// checks again that the coordinator lives and the request is still the latest. The loading state
// set before the first wait lasts until both are done or one of the checks fails the search.
QCoro::Task<void> EditorCoordinator::requestReferences(qint64 offset, bool includeDeclaration,
                                                       std::optional<AskedPlace> askedAt)
{
    const qint64 generation = ++m_referenceRequestGeneration;
    cancelReferenceTasks();
    AskedPlace asked = askedAt ? std::move(*askedAt) : askedPlaceNow();
    // The word of the text asked about: a parked request's title stays what the user asked.
    const qint64 caret = asked.buffer.clampedOffset(offset);
    const QString title = QStringLiteral("References to ") + wordAtOffset(asked.buffer, caret);
    if (!m_referenceProvider) {
        retryFailedLanguageServer();
        EditorReferencesState state = m_referencesState;
        if (m_completionSourceStatus.isWaitingForLanguageServer()) {
            // The title and the caret were taken from the asked text above, because that text is
            // moved away here.
            m_pendingReferenceRequest = PendingReferenceRequest{caret, includeDeclaration, std::move(asked)};
            state.beginLoading(title);
        } else if (m_completionSourceStatus.hasFailed()) {
            state.failLoading(title, m_completionSourceStatus.title());
        } else {
            // No provider, none awaited and none failed: the search ends at once with an empty
            // list.
            state.finishLoading(title, {}, {});
        }
        setReferencesState(std::move(state));
        co_return;
    }
    if (const std::optional<QString> left = whyLeftSince(asked)) {
        EditorReferencesState failed = m_referencesState;
        failed.failLoading(title, *left);
        setReferencesState(std::move(failed));
        co_return;
    }
    const TextBuffer buffer = m_session.buffer();
    EditorReferencesState loading = m_referencesState;
    loading.beginLoading(title);
    setReferencesState(std::move(loading));

    const EditorReferenceRequest request{m_document, buffer.position(caret), includeDeclaration};
    std::stop_source providerStop;
    m_referenceProviderTask = providerStop;
    const std::shared_ptr<ReferenceProvider> provider = m_referenceProvider;
    const QPointer<EditorCoordinator> self(this);
    QCoro::Task<QList<EditorReferenceLocation>> query = provider->references(request, buffer);
    QList<EditorReferenceLocation> locations;
    std::optional<QString> failure;
    try {
        locations = co_await std::move(query);
    } catch (const EditorProviderFailure& e) {
        failure = e.message();
    }
    if (self.isNull() || providerStop.stop_requested() || m_referenceRequestGeneration != generation) {
        co_return;
    }
    m_referenceProviderTask.reset();
    if (!failure) {
        // Places in a text that is gone would list and select the wrong words.
        failure = whyLeftSince(asked);
    }
    // A provider's own failure and a place left behind end alike, under the title of this search
    // with the reason as its message.
    if (failure) {
        EditorReferencesState failed = m_referencesState;
        failed.failLoading(title, *failure);
        setReferencesState(std::move(failed));
        co_return;
    }

    // Previews read files: off the main thread, over the text as it is now.
    std::stop_source previewStop;
    m_referencePreviewTask = previewStop;
    const std::stop_token cancellation = previewStop.get_token();
    // The task captures copies of all it needs and no pointer to the coordinator, so it can finish
    // on its pool thread after the coordinator is gone. Its priority of -1 queues it behind work
    // of the default priority 0.
    QFuture<QHash<QString, EditorReferencePreview>> future =
        QtConcurrent::task([locations, documentID = m_document.id, current = m_session.buffer(), cancellation] {
            return referencePreviews(locations, documentID, current, cancellation);
        })
            .onThreadPool(*QThreadPool::globalInstance())
            .withPriority(-1)
            .spawn();
    QHash<QString, EditorReferencePreview> previews = co_await std::move(future);
    // A stopped task returns an empty hash; this check keeps that from being shown as a finished
    // search without previews.
    if (self.isNull() || previewStop.stop_requested() || m_referenceRequestGeneration != generation) {
        co_return;
    }
    m_referencePreviewTask.reset();
    EditorReferencesState done = m_referencesState;
    // Locations that got no preview are still listed, since the previews are a separate hash keyed
    // by location id.
    done.finishLoading(title, std::move(locations), std::move(previews));
    setReferencesState(std::move(done));
}

std::optional<QString> EditorCoordinator::readPreviewFile(const QString& path)
{
    // Only regular files: opening a named pipe or a device could block or never end.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaximumPreviewFileBytes) {
        return std::nullopt;
    }
    // Checked again once open, without waiting: what is opened may not be what was looked at.
    QFile file;
    if (!localpathaccess::openForReading(file, LocalFilePath::fromText(path))) {
        return std::nullopt;
    }
    // Read one byte past the limit, so a file that grew since its size was taken is still refused.
    const QByteArray bytes = file.read(kMaximumPreviewFileBytes + 1);
    // A zero byte marks the file as not text. This also refuses UTF-16 files with plain Latin
    // letters, where every such letter carries one.
    if (bytes.size() > kMaximumPreviewFileBytes || bytes.contains('\0')) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The result must be stored as a QString: decode() returns a lazy object and the bytes are
    // decoded on conversion, so hasError() would have nothing to report before that.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QHash<QString, EditorReferencePreview> EditorCoordinator::referencePreviews(
    const QList<EditorReferenceLocation>& locations, const EditorDocumentID& documentID, const TextBuffer& buffer,
    const std::stop_token& cancellation, const PreviewFileReader& readFile)
{
    // The cache lives for one call, so each search reads the files afresh, and a file with many
    // references is read once per search.
    QHash<QString, std::optional<TextBuffer>> cache;
    QHash<QString, EditorReferencePreview> result;
    result.reserve(locations.size());
    for (const EditorReferenceLocation& location : locations) {
        // Looked at between locations, so a file read already under way is finished before the
        // stop takes effect.
        if (cancellation.stop_requested()) {
            return {};
        }
        if (auto preview = referencePreview(location, documentID, buffer, cache, readFile)) {
            result.insert(location.id(), std::move(*preview));
        }
    }
    return result;
}

void EditorCoordinator::openReferenceLocation(const EditorReferenceLocation& location)
{
    // In the current document the focus is moved as well, so typing goes to the text and not to
    // the list; it moves whether or not the range could be selected.
    if (editor::isSameDocument(location.document.id, location.uri, m_document.id)) {
        selectRange(location.range);
        requestFocus(m_localFocusTargetID, FocusReason::openReference());
        return;
    }
    openLocation(location.document, location.range, location.uri);
}

void EditorCoordinator::closeReferences()
{
    // Without a new number, an answer already on its way could fill the list again after it was
    // closed.
    ++m_referenceRequestGeneration;
    cancelReferenceTasks();
    setReferencesState(EditorReferencesState::initial());
}

} // namespace kestrova
