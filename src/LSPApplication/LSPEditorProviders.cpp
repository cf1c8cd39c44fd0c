#include "LSPApplication/LSPEditorProviders.h"

#include <algorithm>
#include <numeric>
#include "AppMessaging/TaskSupport.h"
#include "EditorDomain/EditorDocumentURI.h"
#include "EditorEngine/EditorProviderFailure.h"

#include <climits>

namespace kestrova {

namespace lspconversion {

LSPPosition serverPosition(const EditorPosition& position, const TextBuffer& buffer)
{
    const EditorPosition normalized = buffer.position(buffer.offset(position));
    return LSPPosition{qMax<qint64>(0, normalized.line - 1), qMax<qint64>(0, normalized.column - 1)};
}

namespace {

EditorPosition editorPosition(const LSPPosition& position)
{
    // Computed without overflow for the largest numbers a server may send.
    const auto oneBased = [](qint64 value) { return value < 0 ? qint64(1) : (value == INT64_MAX ? value : value + 1); };
    return EditorPosition(oneBased(position.line), oneBased(position.character));
}

} // namespace

EditorRange editorRange(const LSPRange& range)
{
    const EditorPosition start = editorPosition(range.start);
    const EditorPosition end = editorPosition(range.end);
    return end < start ? EditorRange::unordered(end, start) : EditorRange::unordered(start, end);
}

CompletionItemKind completionItemKind(std::optional<qint64> kind)
{
    if (!kind || *kind < 1 || *kind > 25) {
        return CompletionItemKind::text;
    }
    return static_cast<CompletionItemKind>(*kind - 1);
}

CompletionItem completionItem(const LSPCompletionItem& item, qsizetype index)
{
    // The id joins what the item has of sort text, filter text, label, detail and kind with its
    // index, so equal labels still get distinct ids.
    QStringList idParts;
    if (item.sortText) {
        idParts.append(*item.sortText);
    }
    if (item.filterText) {
        idParts.append(*item.filterText);
    }
    idParts.append(item.label);
    if (item.detail) {
        idParts.append(*item.detail);
    }
    if (item.kind) {
        idParts.append(QString::number(*item.kind));
    }
    idParts.append(QString::number(index));

    CompletionItem result;
    result.id = idParts.join(QLatin1Char('|'));
    result.label = item.label;
    result.detail = item.detail;
    result.kind = completionItemKind(item.kind);
    result.insertText = item.textEdit ? item.textEdit->newText : item.insertText;
    result.filterText = item.filterText;
    result.insertTextFormat = item.insertTextFormat == 2 ? InsertTextFormat::snippet : InsertTextFormat::plainText;
    if (item.textEdit) {
        result.textEdit = TextEdit(editorRange(item.textEdit->range), item.textEdit->newText);
    }
    for (const LSPTextEdit& edit : item.additionalTextEdits) {
        result.additionalTextEdits.append(TextEdit(editorRange(edit.range), edit.newText));
    }
    return result;
}

EditorDocumentDescriptor documentDescriptor(const QUrl& uri)
{
    return EditorDocumentDescriptor(editor::documentID(uri), uri.fileName(),
                                    detectEditorLanguage(uri));
}

LSPDocumentIdentifier requestDocument(const EditorDocumentDescriptor& document, const LSPDocumentIdentifier& fallback)
{
    const std::optional<QUrl> url = editor::documentURL(document.id);
    if (url && url->isLocalFile()) {
        return LSPDocumentIdentifier{*url, lspLanguageID(document.language)};
    }
    return fallback;
}

} // namespace lspconversion

namespace {

// What a failed request becomes for the editor: nothing for a caller that gave up, an empty answer
// when `quietRefusals` and the server answered with an error, otherwise a failure in the user's words.
void rethrowForEditor(std::exception_ptr error, bool quietRefusals)
{
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelled&) {
        return;
    } catch (const LanguageServerRequestFailure& failure) {
        if (quietRefusals && !failure.isUnanswered()) {
            return;
        }
        throw EditorProviderFailure(failure.userText());
    } catch (const std::exception& e) {
        if (quietRefusals) {
            return;
        }
        throw EditorProviderFailure(QStringLiteral("the language server failed: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        if (!quietRefusals) {
            throw EditorProviderFailure(QStringLiteral("the language server failed"));
        }
    }
}

} // namespace

namespace lsp {

QCoro::Task<QList<CompletionItem>> LSPCompletionProvider::completions(CompletionRequest request, TextBuffer buffer)
{
    const LSPPosition position = lspconversion::serverPosition(request.position, buffer);
    const std::shared_ptr<LanguageServerClient> server = client;
    QList<LSPCompletionItem> answer;
    std::exception_ptr failure;
    try {
        answer = co_await server->completion(document, position);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A refusal ("content modified") is routine while typing; no answer at all is told.
        rethrowForEditor(failure, true);
        co_return QList<CompletionItem>{};
    }
    QList<CompletionItem> items;
    items.reserve(answer.size());
    for (const qsizetype index : lspconversion::completionDisplayOrder(answer)) {
        items.append(lspconversion::completionItem(answer[index], index));
    }
    co_return items;
}

} // namespace lsp

QList<qsizetype> lspconversion::completionDisplayOrder(const QList<LSPCompletionItem>& items)
{
    QList<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    // The server's sort text decides (an item without one sorts by its label), then the label; the
    // editor's prefix filter keeps this order.
    std::stable_sort(order.begin(), order.end(), [&items](qsizetype a, qsizetype b) {
        const LSPCompletionItem& left = items[a];
        const LSPCompletionItem& right = items[b];
        const int bySortText = QString::compare(left.sortText.value_or(left.label), right.sortText.value_or(right.label));
        if (bySortText != 0) {
            return bySortText < 0;
        }
        return QString::compare(left.label, right.label) < 0;
    });
    return order;
}

namespace {

template <typename Location>
QList<Location> editorLocations(const QList<LSPDefinitionLocation>& answer)
{
    QList<Location> locations;
    locations.reserve(answer.size());
    for (const LSPDefinitionLocation& location : answer) {
        locations.append(Location{lspconversion::documentDescriptor(location.uri), lspconversion::editorRange(location.range),
                                  location.uri.toString(QUrl::FullyEncoded)});
    }
    return locations;
}

} // namespace

QCoro::Task<QList<EditorDefinitionLocation>> LSPDefinitionProvider::definitions(EditorDefinitionRequest request,
                                                                                 TextBuffer buffer)
{
    const LSPPosition position = lspconversion::serverPosition(request.position, buffer);
    const LSPDocumentIdentifier target = lspconversion::requestDocument(request.document, document);
    const std::shared_ptr<LanguageServerClient> server = client;
    QList<LSPDefinitionLocation> answer;
    std::exception_ptr failure;
    try {
        answer = co_await server->definition(target, position);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowForEditor(failure, false);
        co_return QList<EditorDefinitionLocation>{};
    }
    co_return editorLocations<EditorDefinitionLocation>(answer);
}

QCoro::Task<QList<EditorReferenceLocation>> LSPReferenceProvider::references(EditorReferenceRequest request,
                                                                             TextBuffer buffer)
{
    const LSPPosition position = lspconversion::serverPosition(request.position, buffer);
    const LSPDocumentIdentifier target = lspconversion::requestDocument(request.document, document);
    const std::shared_ptr<LanguageServerClient> server = client;
    QList<LSPDefinitionLocation> answer;
    std::exception_ptr failure;
    try {
        answer = co_await server->references(target, position, request.includeDeclaration);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowForEditor(failure, false);
        co_return QList<EditorReferenceLocation>{};
    }
    co_return editorLocations<EditorReferenceLocation>(answer);
}

QCoro::Task<QList<LSPCompletionItem>> RequestCompletions::execute(LSPDocumentIdentifier document,
                                                                  LSPPosition position) const
{
    const std::shared_ptr<LanguageServerClient> server = client;
    QList<LSPCompletionItem> items = co_await server->completion(std::move(document), position);
    co_return items;
}

QCoro::Task<void> LSPDocumentSyncService::open(OpenFileBuffer buffer) const
{
    const std::shared_ptr<LanguageServerClient> server = client;
    co_await server->didOpen(std::move(buffer));
}

QCoro::Task<void> LSPDocumentSyncService::change(OpenFileBuffer buffer) const
{
    const std::shared_ptr<LanguageServerClient> server = client;
    co_await server->didChange(std::move(buffer));
}

QCoro::Task<void> LSPDocumentSyncService::close(LSPDocumentIdentifier document) const
{
    const std::shared_ptr<LanguageServerClient> server = client;
    co_await server->didClose(std::move(document));
}

QCoro::Task<void> LSPDocumentSyncService::close(OpenFileBuffer buffer) const
{
    const std::shared_ptr<LanguageServerClient> server = client;
    LSPDocumentIdentifier document{buffer.url(), lspLanguageID(buffer.language())};
    co_await server->didClose(std::move(document));
}

} // namespace kestrova
