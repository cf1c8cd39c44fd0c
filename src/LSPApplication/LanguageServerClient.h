#pragma once

#include "EditorDomain/OpenFileBuffer.h"
#include "LSPDomain/LSPCompletionItem.h"
#include "LSPDomain/LSPDefinitionLocation.h"
#include "LSPDomain/LSPDiagnostic.h"
#include "LSPDomain/LSPDocumentIdentifier.h"
#include "LSPDomain/LSPHover.h"
#include "LSPDomain/LSPWorkspaceSymbol.h"

#include <QList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestrova {

// What a client tells the party that follows it: the diagnostics a server published for a document,
// and the end of the server (once). Either handler may be empty.
struct LanguageServerClientObserver {
    std::function<void(const QUrl& document, const QList<LSPDiagnostic>& diagnostics)> diagnosticsPublished;
    std::function<void()> ended;
};

// What the editor asks of a language server. Implementations are used on one thread, one operation
// at a time between awaits, and are held as shared references. Every operation may fail.
// Callers initialize once per workspace root, then send document notifications and requests in any
// mix, and shut down last.
class LanguageServerClient {
public:
    virtual ~LanguageServerClient();

    virtual QCoro::Task<void> initialize(std::optional<QUrl> workspaceRoot) = 0;
    virtual QCoro::Task<void> shutdown() = 0;
    virtual QCoro::Task<void> didOpen(OpenFileBuffer document) = 0;
    virtual QCoro::Task<void> didChange(OpenFileBuffer document) = 0;
    virtual QCoro::Task<void> didClose(LSPDocumentIdentifier document) = 0;
    virtual QCoro::Task<QList<LSPCompletionItem>> completion(LSPDocumentIdentifier document, LSPPosition position) = 0;
    virtual QCoro::Task<std::optional<LSPHover>> hover(LSPDocumentIdentifier document, LSPPosition position) = 0;
    virtual QCoro::Task<QList<LSPDefinitionLocation>> definition(LSPDocumentIdentifier document,
                                                                 LSPPosition position) = 0;
    virtual QCoro::Task<QList<LSPDefinitionLocation>> references(LSPDocumentIdentifier document, LSPPosition position,
                                                                 bool includeDeclaration) = 0;
    virtual QCoro::Task<QList<LSPDiagnostic>> diagnostics(QUrl document) = 0;
    virtual QCoro::Task<QList<LSPWorkspaceSymbol>> workspaceSymbols(QString query) = 0;
    virtual QCoro::Task<QList<LSPWorkspaceSymbol>> documentSymbols(LSPDocumentIdentifier document) = 0;

    // Life of the server behind the client. A client that talks to no process is always alive.
    // False once the server's output ended or became unreadable, or after `close`.
    virtual bool isAlive() const { return true; }
    // Why the server ended, in one line (its last error output when it wrote any); empty while alive.
    virtual QString endReason() const { return {}; }
    // Ends the connection: the server's pipes are closed and its process ends (killed when it lingers).
    // Waiting requests fail. Does nothing when there is no connection.
    virtual void close() { }
    // Adds an observer; its handlers run on the client's thread.
    virtual void addObserver(LanguageServerClientObserver observer) { (void)observer; }
};

} // namespace kestrova
