// Fuzz target: what a language server sends. The bytes go through the message framing (whole
// messages found in a stream, the header's length read strictly) and every body that parses as JSON
// through each result decoder. Nothing may crash, and framing must agree with its own encoding.

#include "FuzzCheck.h"
#include "LSPInfrastructure/LSPMessageFramer.h"
#include "LSPInfrastructure/LSPResultDecoding.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kestrova;

namespace {

void decodeEverything(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    decodePosition(value);
    decodeRange(value);
    decodeTextEdit(value);
    decodeTextEdits(value);
    decodeCompletionItem(object);
    decodeCompletionItems(value);
    decodeDiagnostic(object);
    decodeDiagnosticsNotification(object);
    decodeHoverContents(value);
    decodeHover(value);
    decodeLocation(object);
    decodeDefinitionLocations(value);
    decodeSymbolLocation(object);
    decodeWorkspaceSymbol(object);
    decodeWorkspaceSymbols(value);
    decodeDocumentSymbol(object, QStringLiteral("container"), QUrl(QStringLiteral("file:///fuzz.c")));
    decodeDocumentSymbols(value, QUrl(QStringLiteral("file:///fuzz.c")));
    decodeDocumentSymbols(value);
    lspInteger(value);
    lspArrayOfObjects(value);
    lspURL(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // The input as a stream of framed messages: take them one by one, as the transport does.
    QByteArray stream = bytes;
    for (int count = 0; count < 64; ++count) {
        const std::optional<QByteArray> body = LSPMessageFramer::decode(stream);
        if (!body) {
            break;
        }
        CHECK(body->size() <= stream.size());
        const qsizetype headerEnd = stream.indexOf("\r\n\r\n");
        CHECK(headerEnd >= 0);
        const std::optional<qint64> length = LSPMessageFramer::contentLength(QByteArrayView(stream).first(headerEnd + 4));
        CHECK(length && *length == body->size());
        CHECK(stream.mid(headerEnd + 4, body->size()) == *body);
        stream.remove(0, headerEnd + 4 + body->size());
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(*body, &error);
        if (error.error == QJsonParseError::NoError) {
            const QJsonObject message = document.object();
            decodeEverything(message.value(QStringLiteral("result")));
            decodeEverything(message.value(QStringLiteral("params")));
        }
    }

    // Any body framed by us comes back whole.
    CHECK(LSPMessageFramer::decode(LSPMessageFramer::encode(bytes)) == bytes);
    LSPMessageFramer::contentLength(bytes);

    // The whole input as one body.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        decodeEverything(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
    }
    return 0;
}
