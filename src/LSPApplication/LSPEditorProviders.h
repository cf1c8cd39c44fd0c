#pragma once

#include "EditorDomain/OpenFileBuffer.h"
#include "EditorEngine/CompletionProvider.h"
#include "EditorEngine/DefinitionProvider.h"
#include "EditorEngine/ReferenceProvider.h"
#include "LSPApplication/LanguageServerClient.h"
#include "LSPApplication/LSPServerPlaces.h"

#include <QList>

#include <QCoro/QCoroTask>

#include <memory>

namespace kestrova {

// Conversions between the editor's 1-based positions and the server's 0-based ones (both count
// columns in UTF-16 code units).
namespace lspconversion {

// The request's position normalised through the buffer (line clamped to the buffer, column to the
// line's end), then made 0-based and counted in the server's units.
LSPPosition serverPosition(const EditorPosition& position, const TextBuffer& buffer,
                           PositionEncoding encoding = PositionEncoding::utf16);
// For a range in a text the editor does not hold (another file, diagnostics carried across edits):
// each end made 1-based (negative numbers become 1); a range whose end lies before its start is
// turned around. Ranges in the text of the request go through `placedRange`.
EditorRange editorRange(const LSPRange& range);
CompletionItemKind completionItemKind(std::optional<qint64> kind);
// The item in the editor's terms; `index` is its place in the server's list (part of its id). Its
// edits' ranges are converted without the text: `placedCompletionItem` places them.
CompletionItem completionItem(const LSPCompletionItem& item, qsizetype index);
// The item for a completion asked in `text`: none (with the reason in `refusal`) when a text it would
// write is not whole; its edits placed in `text` by `placedRange`, and, when one cannot be placed
// or they break `completionEditViolation`, the item without edits (its plain insert text), the
// reason again in `refusal`.
std::optional<CompletionItem> placedCompletionItem(const LSPCompletionItem& item, qsizetype index,
                                                   const LSPPosition& position, const TextBuffer& text,
                                                   PositionEncoding encoding, QString* refusal);
// Why the item's edits break what the protocol allows for a completion at `position` of a document of
// `lineCount` lines; none when they keep to it. The main edit must run forward on the position's line
// and contain the position; the additional edits must run forward within the document and overlap
// neither the main edit nor one another.
std::optional<QString> completionEditViolation(const LSPCompletionItem& item, const LSPPosition& position,
                                               qint64 lineCount);
// The places of the server's items in the order the editor lists them: by sort text (the label
// where there is none), then by label, the server's order among equals.
QList<qsizetype> completionDisplayOrder(const QList<LSPCompletionItem>& items);
// The descriptor of a location's document: the URI's string as id, its file name, its language.
EditorDocumentDescriptor documentDescriptor(const QUrl& uri);
// A request document whose id is a file URL, else the provider's own document.
LSPDocumentIdentifier requestDocument(const EditorDocumentDescriptor& document, const LSPDocumentIdentifier& fallback);

} // namespace lspconversion

// The editor engine has a placeholder provider of the same name in `kestrova`; this one asks a
// language server, so it lives in its own namespace.
namespace lsp {

// Completion from a language server for one document. A request the server did not answer (timed
// out, or the server stopped) fails with EditorProviderFailure in the client's words; an error answer
// gives an empty list. An item whose edits break the protocol's rules (`completionEditViolation`) or
// cannot be placed in the text (`placedRange`) is offered as its plain insert text without any edit;
// one whose text is not whole is left out; a warning naming `serverName` says why: a server's
// mistake never replaces text away from the caret or writes half a character. Copies share the
// client.
class LSPCompletionProvider final : public CompletionProvider {
public:
    LSPCompletionProvider(std::shared_ptr<LanguageServerClient> client, LSPDocumentIdentifier document)
        : client(std::move(client))
        , document(std::move(document))
    {
    }

    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest request, TextBuffer buffer) override;

    std::shared_ptr<LanguageServerClient> client;
    LSPDocumentIdentifier document;
    lspconversion::PositionEncoding encoding = lspconversion::kAgreedPositionEncoding;
    QString serverName;
};

} // namespace lsp

// Go-to-definition from a language server. Asks about the request's document when its id is a file
// URL, else about the provider's own document. A location in the request's own text that cannot be
// placed in it (`placedRange`) is left out, with a warning. Any failure of the client other than a cancelled
// caller fails with EditorProviderFailure, so that it is not taken for "no definition".
class LSPDefinitionProvider final : public DefinitionProvider {
public:
    LSPDefinitionProvider(std::shared_ptr<LanguageServerClient> client, LSPDocumentIdentifier document)
        : client(std::move(client))
        , document(std::move(document))
    {
    }

    QCoro::Task<QList<EditorDefinitionLocation>> definitions(EditorDefinitionRequest request,
                                                              TextBuffer buffer) override;

    std::shared_ptr<LanguageServerClient> client;
    LSPDocumentIdentifier document;
    lspconversion::PositionEncoding encoding = lspconversion::kAgreedPositionEncoding;
};

// Find-references from a language server, chosen like definitions; fails like definitions.
class LSPReferenceProvider final : public ReferenceProvider {
public:
    LSPReferenceProvider(std::shared_ptr<LanguageServerClient> client, LSPDocumentIdentifier document)
        : client(std::move(client))
        , document(std::move(document))
    {
    }

    QCoro::Task<QList<EditorReferenceLocation>> references(EditorReferenceRequest request,
                                                            TextBuffer buffer) override;

    std::shared_ptr<LanguageServerClient> client;
    LSPDocumentIdentifier document;
    lspconversion::PositionEncoding encoding = lspconversion::kAgreedPositionEncoding;
};

// The client's completion answer unchanged; failures pass on.
struct RequestCompletions {
    std::shared_ptr<LanguageServerClient> client;

    QCoro::Task<QList<LSPCompletionItem>> execute(LSPDocumentIdentifier document, LSPPosition position) const;
};

// Document notifications for a client; failures pass on.
struct LSPDocumentSyncService {
    std::shared_ptr<LanguageServerClient> client;

    QCoro::Task<void> open(OpenFileBuffer buffer) const;
    QCoro::Task<void> change(OpenFileBuffer buffer) const;
    QCoro::Task<void> close(LSPDocumentIdentifier document) const;
    // Closes the identifier {the buffer's url, the language's server identifier}.
    QCoro::Task<void> close(OpenFileBuffer buffer) const;
};

} // namespace kestrova
