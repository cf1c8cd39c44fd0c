/*
 * Puts one step in front of completion, definition and reference requests: the document is
 * synchronized, and only when that has finished is the wrapped provider asked. Each method hands
 * copies of its two members to a free coroutine, which runs the step, asks the provider and passes
 * on its answer.
 */
#include "EditorWorkbench/EditorWorkbenchSynchronizedProviders.h"

namespace kestrova {

namespace {

// Free coroutines over copies: the provider object may be gone before the request ends.
QCoro::Task<void> synchronize(const EditorWorkbenchDocumentSynchronization& synchronizeDocument)
{
    // Calling an empty std::function throws, so without a callable this step is skipped and the
    // request goes straight on. The reference stays valid because it names the caller's own
    // by-value parameter, and the caller waits here until this ends.
    if (synchronizeDocument) {
        QCoro::Task<void> synchronizing = synchronizeDocument();
        co_await std::move(synchronizing);
    }
}

QCoro::Task<QList<CompletionItem>> synchronizedCompletions(std::shared_ptr<CompletionProvider> base,
                                                           EditorWorkbenchDocumentSynchronization synchronizeDocument,
                                                           CompletionRequest request, TextBuffer buffer)
{
    // Nothing here catches: an exception from this wait would end the request before the provider
    // is asked.
    QCoro::Task<void> synchronizing = synchronize(synchronizeDocument);
    co_await std::move(synchronizing);
    // Tested after the wait, so a null provider still gets the document synchronized, then answers
    // with an empty list.
    if (!base) {
        co_return QList<CompletionItem>();
    }
    QCoro::Task<QList<CompletionItem>> asking = base->completions(std::move(request), std::move(buffer));
    co_return co_await std::move(asking);
}

QCoro::Task<QList<EditorDefinitionLocation>> synchronizedDefinitions(
    std::shared_ptr<DefinitionProvider> base, EditorWorkbenchDocumentSynchronization synchronizeDocument,
    EditorDefinitionRequest request, TextBuffer buffer)
{
    QCoro::Task<void> synchronizing = synchronize(synchronizeDocument);
    co_await std::move(synchronizing);
    if (!base) {
        co_return QList<EditorDefinitionLocation>();
    }
    // The shared pointer held by this coroutine keeps the provider alive until its answer is in.
    QCoro::Task<QList<EditorDefinitionLocation>> asking = base->definitions(std::move(request), std::move(buffer));
    co_return co_await std::move(asking);
}

QCoro::Task<QList<EditorReferenceLocation>> synchronizedReferences(
    std::shared_ptr<ReferenceProvider> base, EditorWorkbenchDocumentSynchronization synchronizeDocument,
    EditorReferenceRequest request, TextBuffer buffer)
{
    QCoro::Task<void> synchronizing = synchronize(synchronizeDocument);
    co_await std::move(synchronizing);
    if (!base) {
        co_return QList<EditorReferenceLocation>();
    }
    QCoro::Task<QList<EditorReferenceLocation>> asking = base->references(std::move(request), std::move(buffer));
    co_return co_await std::move(asking);
}

} // namespace

QCoro::Task<QList<CompletionItem>> EditorWorkbenchSynchronizedCompletionProvider::completions(CompletionRequest request,
                                                                                             TextBuffer buffer)
{
    return synchronizedCompletions(base, synchronizeDocument, std::move(request), std::move(buffer));
}

QCoro::Task<QList<EditorDefinitionLocation>> EditorWorkbenchSynchronizedDefinitionProvider::definitions(
    EditorDefinitionRequest request, TextBuffer buffer)
{
    return synchronizedDefinitions(base, synchronizeDocument, std::move(request), std::move(buffer));
}

QCoro::Task<QList<EditorReferenceLocation>> EditorWorkbenchSynchronizedReferenceProvider::references(
    EditorReferenceRequest request, TextBuffer buffer)
{
    // The members are copied, not moved, since later requests need them too.
    return synchronizedReferences(base, synchronizeDocument, std::move(request), std::move(buffer));
}

} // namespace kestrova
