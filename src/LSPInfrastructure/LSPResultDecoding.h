#pragma once

#include "LSPDomain/LSPCompletionItem.h"
#include "LSPDomain/LSPDefinitionLocation.h"
#include "LSPDomain/LSPDiagnostic.h"
#include "LSPDomain/LSPHover.h"
#include "LSPDomain/LSPWorkspaceSymbol.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QUrl>

#include <optional>

namespace kestrova {

// The decoded content of one "textDocument/publishDiagnostics" notification: the document's complete
// current list.
struct LSPDiagnosticsNotification {
    QUrl uri;
    QList<LSPDiagnostic> diagnostics;
    // The document version they were computed for, when the server said.
    std::optional<qint64> version;

    bool operator==(const LSPDiagnosticsNotification&) const = default;
};

// Readers of server answers. None fails: a malformed answer gives an empty list or nothing, and a
// malformed element of a list is skipped. An absent "result" is an undefined QJsonValue.
std::optional<LSPPosition> decodePosition(const QJsonValue& value);
std::optional<LSPRange> decodeRange(const QJsonValue& value);
std::optional<LSPTextEdit> decodeTextEdit(const QJsonValue& value);
QList<LSPTextEdit> decodeTextEdits(const QJsonValue& value);
std::optional<LSPCompletionItem> decodeCompletionItem(const QJsonObject& object);
QList<LSPCompletionItem> decodeCompletionItems(const QJsonValue& result);
std::optional<LSPDiagnostic> decodeDiagnostic(const QJsonObject& object);
std::optional<LSPDiagnosticsNotification> decodeDiagnosticsNotification(const QJsonObject& message);
std::optional<QString> decodeHoverContents(const QJsonValue& value);
std::optional<LSPHover> decodeHover(const QJsonValue& result);
std::optional<LSPDefinitionLocation> decodeLocation(const QJsonObject& object);
QList<LSPDefinitionLocation> decodeDefinitionLocations(const QJsonValue& result);
std::optional<LSPDefinitionLocation> decodeSymbolLocation(const QJsonObject& object);
std::optional<LSPWorkspaceSymbol> decodeWorkspaceSymbol(const QJsonObject& object);
QList<LSPWorkspaceSymbol> decodeWorkspaceSymbols(const QJsonValue& result);

// A document-symbol entry. Its document is its own "uri" when it has one, else its "location" (the
// flat symbol-information shape, read as a workspace symbol's), else `document`, the document the
// request asked about; without any of them the entry gives nothing.
std::optional<LSPWorkspaceSymbol> decodeDocumentSymbol(const QJsonObject& object,
                                                       const std::optional<QString>& containerName,
                                                       const std::optional<QUrl>& document = std::nullopt);
// Each entry followed by its direct children (named after their parent); deeper levels are not read.
QList<LSPWorkspaceSymbol> decodeDocumentSymbols(const QJsonValue& result,
                                                const std::optional<QUrl>& document = std::nullopt);

// Shared shape tests: a JSON number with a whole value that fits 64 bits; an array all of whose
// elements are objects; a text that parses as a URL.
std::optional<qint64> lspInteger(const QJsonValue& value);
std::optional<QJsonArray> lspArrayOfObjects(const QJsonValue& value);
std::optional<QUrl> lspURL(const QJsonValue& value);

} // namespace kestrova
