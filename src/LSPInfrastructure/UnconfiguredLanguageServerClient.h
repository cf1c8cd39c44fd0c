#pragma once

#include "LSPApplication/LanguageServerClient.h"

namespace kestrova {

// The client of a language that has no server: every operation answers at once with nothing and never
// fails. The editor recognises it by its type and attaches no providers.
class UnconfiguredLanguageServerClient final : public LanguageServerClient {
public:
    QCoro::Task<void> initialize(std::optional<QUrl> workspaceRoot) override;
    QCoro::Task<void> shutdown() override;
    QCoro::Task<void> didOpen(OpenFileBuffer document) override;
    QCoro::Task<void> didChange(OpenFileBuffer document) override;
    QCoro::Task<void> didClose(LSPDocumentIdentifier document) override;
    QCoro::Task<QList<LSPCompletionItem>> completion(LSPDocumentIdentifier document, LSPPosition position) override;
    QCoro::Task<std::optional<LSPHover>> hover(LSPDocumentIdentifier document, LSPPosition position) override;
    QCoro::Task<QList<LSPDefinitionLocation>> definition(LSPDocumentIdentifier document, LSPPosition position) override;
    QCoro::Task<QList<LSPDefinitionLocation>> references(LSPDocumentIdentifier document, LSPPosition position,
                                                         bool includeDeclaration) override;
    QCoro::Task<QList<LSPDiagnostic>> diagnostics(QUrl document) override;
    QCoro::Task<QList<LSPWorkspaceSymbol>> workspaceSymbols(QString query) override;
    QCoro::Task<QList<LSPWorkspaceSymbol>> documentSymbols(LSPDocumentIdentifier document) override;
};

} // namespace kestrova
