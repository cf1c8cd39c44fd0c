/*
 * Answers the calls of a language server client without any server behind it. Notifications and
 * lifecycle calls finish without effect, and queries give an empty list or no hover. No method
 * awaits anything, keeps state or looks at its arguments, so they may be called in any order.
 */
#include "LSPInfrastructure/UnconfiguredLanguageServerClient.h"

namespace kestrova {

QCoro::Task<void> UnconfiguredLanguageServerClient::initialize(std::optional<QUrl>)
{
    // The `co_return` is what makes this body a coroutine; without it there would be no task to
    // return.
    co_return;
}

QCoro::Task<void> UnconfiguredLanguageServerClient::shutdown()
{
    co_return;
}

QCoro::Task<void> UnconfiguredLanguageServerClient::didOpen(OpenFileBuffer)
{
    co_return;
}

QCoro::Task<void> UnconfiguredLanguageServerClient::didChange(OpenFileBuffer)
{
    co_return;
}

QCoro::Task<void> UnconfiguredLanguageServerClient::didClose(LSPDocumentIdentifier)
{
    co_return;
}

QCoro::Task<QList<LSPCompletionItem>> UnconfiguredLanguageServerClient::completion(LSPDocumentIdentifier, LSPPosition)
{
    co_return {};
}

QCoro::Task<std::optional<LSPHover>> UnconfiguredLanguageServerClient::hover(LSPDocumentIdentifier, LSPPosition)
{
    // No value, rather than an empty hover, says there is nothing to show.
    co_return std::nullopt;
}

QCoro::Task<QList<LSPDefinitionLocation>> UnconfiguredLanguageServerClient::definition(LSPDocumentIdentifier, LSPPosition)
{
    co_return {};
}

QCoro::Task<QList<LSPDefinitionLocation>> UnconfiguredLanguageServerClient::references(LSPDocumentIdentifier,
                                                                                      LSPPosition, bool)
{
    co_return {};
}

QCoro::Task<QList<LSPDiagnostic>> UnconfiguredLanguageServerClient::diagnostics(QUrl)
{
    // An empty list reads the same as a document without problems.
    co_return {};
}

QCoro::Task<QList<LSPWorkspaceSymbol>> UnconfiguredLanguageServerClient::workspaceSymbols(QString)
{
    co_return {};
}

QCoro::Task<QList<LSPWorkspaceSymbol>> UnconfiguredLanguageServerClient::documentSymbols(LSPDocumentIdentifier)
{
    co_return {};
}

} // namespace kestrova
