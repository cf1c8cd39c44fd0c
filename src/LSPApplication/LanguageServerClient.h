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

// What a client tells the party that follows it: the diagnostics a server published for a document
// (with the document version they were computed for, when the server said), the end of the server
// (once), when the server stops answering in time (a request went past its limit) and starts again
// (it answered), and an error or warning the server asked to show the user. Any handler may be empty.
struct LanguageServerClientObserver {
    std::function<void(const QUrl& document, const QList<LSPDiagnostic>& diagnostics, std::optional<qint64> version)>
        diagnosticsPublished;
    std::function<void()> ended;
    std::function<void(bool responding)> respondingChanged;
    std::function<void(bool isError, const QString& message)> messageShown;
};

// How a failed request is told to the user. Thrown errors of a client may carry it beside their own
// type. `isUnanswered`: the server gave no answer (it did not answer in time, or stopped while the
// request waited), as opposed to answering with an error.
class LanguageServerRequestFailure {
public:
    virtual ~LanguageServerRequestFailure();
    virtual QString userText() const = 0;
    virtual bool isUnanswered() const = 0;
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
    // True once the server answered "initialize" (it served, whatever became of it later).
    virtual bool hasServed() const { return false; }
    // False from a request that went past its time limit until the server answers again.
    virtual bool isResponding() const { return true; }
    // What the user is told while the server is not responding ("clangd did not answer in 10 s").
    virtual QString unresponsiveReason() const { return {}; }
    // Ends the connection: the server's pipes are closed and its process ends (killed when it lingers).
    // Waiting requests fail. Does nothing when there is no connection.
    virtual void close() { }
    // Adds an observer; its handlers run on the client's thread.
    virtual void addObserver(LanguageServerClientObserver observer) { (void)observer; }
};

} // namespace kestrova
