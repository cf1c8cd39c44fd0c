/*
 * Answers the editor's completion, definition and reference requests by asking a language server
 * and turning its answer into the editor's terms. A request's position goes out through
 * serverPosition, the client is awaited, and the answer comes back through placedCompletionItem or
 * editorLocations, which check ranges against the buffer that came with the request. Exceptions
 * caught around those awaits go to rethrowForEditor, which chooses between an empty answer and an
 * EditorProviderFailure. RequestCompletions and the document notifications forward straight to the
 * client and let its exceptions pass. Each coroutine holds its own shared pointer to the client
 * across its await.
 */
#include "LSPApplication/LSPEditorProviders.h"

#include <algorithm>
#include <numeric>
#include "AppMessaging/TaskSupport.h"
#include "EditorDomain/EditorDocumentURI.h"
#include "EditorEngine/EditorProviderFailure.h"

#include <QLoggingCategory>

#include <climits>

namespace kestrova {

Q_LOGGING_CATEGORY(lcLanguageServerCompletion, "org.kestrova.lsp.completion", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLanguageServerLocations, "org.kestrova.lsp.locations", QtWarningMsg)

namespace lspconversion {

LSPPosition serverPosition(const EditorPosition& position, const TextBuffer& buffer, PositionEncoding encoding)
{
    // The round trip through an offset does the normalising, so the line and column used below
    // exist in the buffer.
    const EditorPosition normalized = buffer.position(buffer.offset(position));
    // The editor's columns already count UTF-16 units, so for that encoding subtracting one is the
    // whole conversion: column 5 becomes character 4.
    qint64 character = normalized.column - 1;
    if (encoding != PositionEncoding::utf16) {
        QString scratch;
        const QStringView line =
            buffer.view(buffer.lineStartOffset(normalized.line), buffer.lineContentLength(normalized.line), scratch);
        // Other encodings need the line's text, since the units before the caret must be
        // recounted: after a leading "é", column 2 becomes character 2 in UTF-8 but 1 in UTF-32.
        character = serverCharacter(line, normalized.column, encoding);
    }
    return LSPPosition{qMax<qint64>(0, normalized.line - 1), qMax<qint64>(0, character)};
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
    // The server's 3:4-1:0 becomes 2:1 to 4:5, the smaller end first.
    return end < start ? EditorRange::unordered(end, start) : EditorRange::unordered(start, end);
}

// The protocol numbers kinds from 1 to 25 and the cast maps them to 0 to 24, so the enumerators of
// CompletionItemKind must stay in the protocol's order. An absent or unknown kind becomes text.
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
    // The index is appended for every item, which is what keeps ids apart when all the other parts
    // agree. Label "foo" with kind 3 at index 2 and nothing else gives "foo|3|2".
    idParts.append(QString::number(index));

    CompletionItem result;
    result.id = idParts.join(QLatin1Char('|'));
    result.label = item.label;
    result.detail = item.detail;
    result.kind = completionItemKind(item.kind);
    // The main edit's text wins over insertText. Without an edit, insertText is used, which is
    // what placedCompletionItem relies on for its plain fallback.
    result.insertText = item.textEdit ? item.textEdit->newText : item.insertText;
    result.filterText = item.filterText;
    // 2 is the protocol's number for a snippet; anything else is inserted literally.
    result.insertTextFormat = item.insertTextFormat == 2 ? InsertTextFormat::snippet : InsertTextFormat::plainText;
    if (item.textEdit) {
        result.textEdit = TextEdit(editorRange(item.textEdit->range), item.textEdit->newText);
    }
    // One edit is appended for each of the server's, in the same order. placedCompletionItem
    // replaces them by index and depends on this.
    for (const LSPTextEdit& edit : item.additionalTextEdits) {
        result.additionalTextEdits.append(TextEdit(editorRange(edit.range), edit.newText));
    }
    return result;
}

namespace {

// Strict order: equal positions are not before each other, which lets ranges that only touch pass
// in overlaps.
bool before(const LSPPosition& a, const LSPPosition& b)
{
    return a.line < b.line || (a.line == b.line && a.character < b.character);
}

// Shows the server's own 0-based numbers, unlike the messages of placedRange, which give 1-based
// lines.
QString rangeText(const LSPRange& range)
{
    return QStringLiteral("%1:%2-%3:%4")
        .arg(range.start.line)
        .arg(range.start.character)
        .arg(range.end.line)
        .arg(range.end.character);
}

// Two edits overlap when they share text, or when one inserts strictly inside the other's span.
bool overlaps(const LSPRange& a, const LSPRange& b)
{
    // An empty range is a pure insertion. The comparisons below expect both ranges to run forward,
    // so callers check that first.
    const auto isEmpty = [](const LSPRange& range) { return range.start == range.end; };
    if (isEmpty(a) && isEmpty(b)) {
        return a.start == b.start;
    }
    // An insertion at either edge of a span is allowed. Against 2:3-2:6, inserting at 2:3 or 2:6
    // passes, while 2:4 overlaps.
    if (isEmpty(a)) {
        return before(b.start, a.start) && before(a.start, b.end);
    }
    if (isEmpty(b)) {
        return before(a.start, b.start) && before(b.start, a.end);
    }
    // Ranges exclude their end, so 1:0-1:4 and 1:4-1:8 touch without overlapping.
    return before(a.start, b.end) && before(b.start, a.end);
}

} // namespace

// Stops at the first broken rule, the main edit's before the additional ones'. Positions are
// compared in the server's units, so both arguments must come unconverted from the same encoding.
std::optional<QString> completionEditViolation(const LSPCompletionItem& item, const LSPPosition& position,
                                               qint64 lineCount)
{
    std::optional<LSPRange> main;
    if (item.textEdit) {
        const LSPRange& range = item.textEdit->range;
        if (before(range.end, range.start)) {
            return QStringLiteral("the edit's range %1 runs backwards").arg(rangeText(range));
        }
        // The caret may sit on either end: a caret at 4:7 accepts 4:3-4:7 as well as the empty
        // 4:7-4:7.
        if (range.start.line != position.line || range.end.line != position.line || before(position, range.start)
            || before(range.end, position)) {
            return QStringLiteral("the edit's range %1 does not hold the caret at %2:%3")
                .arg(rangeText(range))
                .arg(position.line)
                .arg(position.character);
        }
        main = range;
    }
    for (qsizetype index = 0; index < item.additionalTextEdits.size(); ++index) {
        const LSPRange& range = item.additionalTextEdits[index].range;
        if (before(range.end, range.start)) {
            return QStringLiteral("the additional edit's range %1 runs backwards").arg(rangeText(range));
        }
        // The range is known to run forward here, so testing the start from below and the end from
        // above bounds both lines. With 10 lines, 9 is the last allowed. Characters past a line's
        // end are left to placedRange.
        if (range.start.line < 0 || range.start.character < 0 || range.end.line >= lineCount) {
            return QStringLiteral("the additional edit's range %1 lies outside the document's %2 lines")
                .arg(rangeText(range))
                .arg(lineCount);
        }
        if (main && overlaps(range, *main)) {
            return QStringLiteral("the additional edit's range %1 overlaps the edit's range %2")
                .arg(rangeText(range), rangeText(*main));
        }
        // Comparing only with earlier edits covers each pair once, and those have already passed
        // the checks above.
        for (qsizetype other = 0; other < index; ++other) {
            if (overlaps(range, item.additionalTextEdits[other].range)) {
                return QStringLiteral("the additional edits' ranges %1 and %2 overlap")
                    .arg(rangeText(item.additionalTextEdits[other].range), rangeText(range));
            }
        }
    }
    return std::nullopt;
}

// Two results must be read together: no item means it is left out, while an item with a reason in
// `refusal` means its edits were dropped. On full success `refusal` is not written, so the caller
// should pass an empty string.
std::optional<CompletionItem> placedCompletionItem(const LSPCompletionItem& item, qsizetype index,
                                                   const LSPPosition& position, const TextBuffer& text,
                                                   PositionEncoding encoding, QString* refusal)
{
    const auto tell = [refusal](QString why) {
        if (refusal != nullptr) {
            *refusal = std::move(why);
        }
    };
    // Whatever the item would write must be whole text: half a character in the buffer is text that
    // can never be saved.
    bool whole = isWholeText(item.insertText) && (!item.textEdit || isWholeText(item.textEdit->newText));
    // insertText is checked even when there is a main edit, because the fallback below would write
    // it instead.
    for (const LSPTextEdit& edit : item.additionalTextEdits) {
        whole = whole && isWholeText(edit.newText);
    }
    if (!whole) {
        tell(QStringLiteral("its text holds half a character"));
        return std::nullopt;
    }
    // The ranges in this result are provisional: each is replaced by a placed one below, or the
    // whole result is discarded.
    CompletionItem result = completionItem(item, index);
    std::optional<QString> violation = completionEditViolation(item, position, text.lineCount());
    // Once a violation is set, the remaining placing is skipped, so the first reason is the one
    // reported.
    if (!violation && item.textEdit) {
        const PlacedRange placed = placedRange(item.textEdit->range, text, encoding);
        if (placed.range) {
            result.textEdit = TextEdit(*placed.range, item.textEdit->newText);
        } else {
            violation = QStringLiteral("the edit's range cannot be placed: ") + placed.refusal;
        }
    }
    for (qsizetype edit = 0; !violation && edit < item.additionalTextEdits.size(); ++edit) {
        const PlacedRange placed = placedRange(item.additionalTextEdits[edit].range, text, encoding);
        if (placed.range) {
            result.additionalTextEdits[edit] = TextEdit(*placed.range, item.additionalTextEdits[edit].newText);
        } else {
            violation = QStringLiteral("an additional edit's range cannot be placed: ") + placed.refusal;
        }
    }
    if (violation) {
        tell(*violation);
        // The fallback is rebuilt from the server's item because result.insertText already holds
        // the main edit's text. Additional edits go too, even if only one was at fault, so no part
        // of a set is applied alone. The id stays the same, as edits do not enter it.
        LSPCompletionItem plain = item;
        plain.textEdit.reset();
        plain.additionalTextEdits.clear();
        return completionItem(plain, index);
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
    // An id that gives no URL, or one that is not a local file, selects the fallback with its own
    // language identifier.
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
    // Rethrowing lets the handlers sort the failure by type. They are tried in order, so the
    // specific types must stay above std::exception. `error` must not be null. Returning normally
    // tells the caller to answer with an empty list.
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelled&) {
        return;
    } catch (const LanguageServerRequestFailure& failure) {
        // An unanswered request is reported even under quietRefusals.
        if (quietRefusals && !failure.isUnanswered()) {
            return;
        }
        throw EditorProviderFailure(failure.userText());
    } catch (const std::exception& e) {
        // Other exceptions are swallowed under quietRefusals as well, so in that mode only an
        // unanswered request reaches the user.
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
    const LSPPosition position = lspconversion::serverPosition(request.position, buffer, encoding);
    // Copied before the await: the provider may be replaced (and gone) before the answer comes.
    const std::shared_ptr<LanguageServerClient> server = client;
    const QString name = serverName.isEmpty() ? QStringLiteral("the language server") : serverName;
    QList<LSPCompletionItem> answer;
    std::exception_ptr failure;
    try {
        // The try covers both the call and the await, so an exception from either is captured.
        answer = co_await server->completion(document, position);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A refusal ("content modified") is routine while typing; no answer at all is told.
        rethrowForEditor(failure, true);
        // Reached only when rethrowForEditor returned, that is for a cancelled caller or a quiet
        // refusal.
        co_return QList<CompletionItem>{};
    }
    QList<CompletionItem> items;
    items.reserve(answer.size());
    // `index` is the place in the server's list, not in the display order, so an item's id does
    // not depend on the sorting.
    for (const qsizetype index : lspconversion::completionDisplayOrder(answer)) {
        const LSPCompletionItem& item = answer[index];
        // Declared anew for each item, because a successful placing leaves it untouched and an
        // earlier item's reason would otherwise linger.
        QString refusal;
        std::optional<CompletionItem> placed =
            lspconversion::placedCompletionItem(item, index, position, buffer, encoding, &refusal);
        if (!placed) {
            qCWarning(lcLanguageServerCompletion).noquote()
                << name + QStringLiteral(": the completion \"") + item.label + QStringLiteral("\" is left out: ") + refusal;
            continue;
        }
        if (!refusal.isEmpty()) {
            qCWarning(lcLanguageServerCompletion).noquote()
                << name + QStringLiteral(": the completion \"") + item.label
                       + QStringLiteral("\" is offered as its plain insert text: ") + refusal;
        }
        items.append(std::move(*placed));
    }
    co_return items;
}

} // namespace lsp

// Sorts indices instead of items, so that each item's place in the server's list is still known
// afterwards.
QList<qsizetype> lspconversion::completionDisplayOrder(const QList<LSPCompletionItem>& items)
{
    QList<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    // The server's sort text decides (an item without one sorts by its label), then the label; the
    // editor's prefix filter keeps this order.
    std::stable_sort(order.begin(), order.end(), [&items](qsizetype a, qsizetype b) {
        const LSPCompletionItem& left = items[a];
        const LSPCompletionItem& right = items[b];
        // The comparison is case-sensitive by code unit, so "Zeta" sorts before "alpha". A label
        // "b" with sort text "1" comes before a label "a" without one.
        const int bySortText = QString::compare(left.sortText.value_or(left.label), right.sortText.value_or(right.label));
        if (bySortText != 0) {
            return bySortText < 0;
        }
        return QString::compare(left.label, right.label) < 0;
    });
    return order;
}

namespace {

// Serves definitions and references alike; Location must be brace-initialisable from a descriptor,
// a range and the URI's string.
template <typename Location>
QList<Location> editorLocations(const QList<LSPDefinitionLocation>& answer, const EditorDocumentDescriptor& asked,
                                const TextBuffer& text, lspconversion::PositionEncoding encoding)
{
    QList<Location> locations;
    locations.reserve(answer.size());
    for (const LSPDefinitionLocation& location : answer) {
        const QString uri = location.uri.toString(QUrl::FullyEncoded);
        const EditorDocumentDescriptor document = lspconversion::documentDescriptor(location.uri);
        EditorRange range;
        if (editor::isSameDocument(document.id, uri, asked.id)) {
            // In the text that was asked about: placed in it, or not offered.
            const lspconversion::PlacedRange placed = lspconversion::placedRange(location.range, text, encoding);
            if (!placed.range) {
                qCWarning(lcLanguageServerLocations).noquote()
                    << QStringLiteral("a location in the asked document is left out: ") + placed.refusal;
                // Skipping makes the result shorter than the server's answer, so indices in the
                // two lists need not match.
                continue;
            }
            range = *placed.range;
        } else {
            // This document's text is not at hand, so the range is not checked against it.
            range = lspconversion::editorRange(location.range);
        }
        locations.append(Location{document, range, uri});
    }
    return locations;
}

} // namespace

QCoro::Task<QList<EditorDefinitionLocation>> LSPDefinitionProvider::definitions(EditorDefinitionRequest request,
                                                                                 TextBuffer buffer)
{
    const LSPPosition position = lspconversion::serverPosition(request.position, buffer, encoding);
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
        // With false, a server's error answer also throws. The empty list below is therefore
        // returned only for a cancelled caller.
        rethrowForEditor(failure, false);
        co_return QList<EditorDefinitionLocation>{};
    }
    // Locations are matched against the request's document, even when `target` fell back to the
    // provider's own.
    co_return editorLocations<EditorDefinitionLocation>(answer, request.document, buffer, encoding);
}

QCoro::Task<QList<EditorReferenceLocation>> LSPReferenceProvider::references(EditorReferenceRequest request,
                                                                             TextBuffer buffer)
{
    const LSPPosition position = lspconversion::serverPosition(request.position, buffer, encoding);
    const LSPDocumentIdentifier target = lspconversion::requestDocument(request.document, document);
    const std::shared_ptr<LanguageServerClient> server = client;
    QList<LSPDefinitionLocation> answer;
    std::exception_ptr failure;
    try {
        // Whether the declaration itself is listed is left to the server; the answer is not
        // filtered here.
        answer = co_await server->references(target, position, request.includeDeclaration);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // As for definitions, only cancellation gets past this call.
        rethrowForEditor(failure, false);
        co_return QList<EditorReferenceLocation>{};
    }
    co_return editorLocations<EditorReferenceLocation>(answer, request.document, buffer, encoding);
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
    // The coroutine's frame holds only a pointer to this service, so the local copy is what keeps
    // the client alive until the notification finishes.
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
    // The same pairing that requestDocument builds for a local file. It needs only the url and
    // language, so the buffer's text is not sent.
    LSPDocumentIdentifier document{buffer.url(), lspLanguageID(buffer.language())};
    co_await server->didClose(std::move(document));
}

} // namespace kestrova
