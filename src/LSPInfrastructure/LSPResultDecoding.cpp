/*
 * Turns the JSON of language server answers into the domain's values. The readers are stacked:
 * integers make positions, positions make ranges, and edits, diagnostics, locations and symbols
 * are built on ranges. A reader of one element gives nothing when a required field is missing,
 * while the list readers keep the elements that decoded, in their order. Those lists first pass
 * lspArrayOfObjects, so a single element that is no object, such as a null, empties the whole
 * list. No state is held between calls.
 */
#include "LSPInfrastructure/LSPResultDecoding.h"

#include <QJsonArray>
#include <QVariant>

#include <cmath>

namespace kestrova {

namespace {

// An absent key, a null and a value of another type all give nothing; an empty string is still a
// value.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

std::optional<qint64> lspInteger(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // A number that Qt holds as an integer comes out as LongLong and keeps every digit. Going
    // through double would round above 2^53: 9007199254740993 would become 9007199254740992.
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong) {
        return exact.toLongLong();
    }
    const double d = value.toDouble();
    // The bounds are -2^63, which is allowed, and 2^63, which is not: the largest qint64 has no
    // exact double, so the test has to be "below 2^63". Without these checks the cast would be
    // undefined for values out of range. 2.5 fails the trunc test.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

// An empty array passes and stays distinct from nothing, which decodeDiagnosticsNotification
// relies on.
std::optional<QJsonArray> lspArrayOfObjects(const QJsonValue& value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            return std::nullopt;
        }
    }
    return array;
}

std::optional<QUrl> lspURL(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = value.toString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // StrictMode refuses text that the default tolerant mode would repair, such as a stray percent
    // sign.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

std::optional<LSPPosition> decodePosition(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const auto line = lspInteger(object.value(QLatin1String("line")));
    const auto character = lspInteger(object.value(QLatin1String("character")));
    if (!line || !character) {
        return std::nullopt;
    }
    return LSPPosition{*line, *character};
}

std::optional<LSPRange> decodeRange(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const auto start = decodePosition(object.value(QLatin1String("start")));
    const auto end = decodePosition(object.value(QLatin1String("end")));
    if (!start || !end) {
        return std::nullopt;
    }
    return LSPRange{*start, *end};
}

std::optional<LSPTextEdit> decodeTextEdit(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    // The range is required, so an edit in the protocol's insert/replace form, which has "insert"
    // and "replace" ranges instead, gives nothing. A missing "newText" counts as empty text.
    const auto range = decodeRange(object.value(QLatin1String("range")));
    if (!range) {
        return std::nullopt;
    }
    return LSPTextEdit{*range, optionalString(object, QStringLiteral("newText")).value_or(QString())};
}

QList<LSPTextEdit> decodeTextEdits(const QJsonValue& value)
{
    QList<LSPTextEdit> edits;
    if (const auto array = lspArrayOfObjects(value)) {
        for (const QJsonValue& element : *array) {
            if (auto edit = decodeTextEdit(element)) {
                edits.append(std::move(*edit));
            }
        }
    }
    return edits;
}

std::optional<LSPCompletionItem> decodeCompletionItem(const QJsonObject& object)
{
    // Only the label is required. A malformed optional field is left out on its own, so an item
    // with an unreadable "textEdit" is still offered, without that edit.
    const auto label = optionalString(object, QStringLiteral("label"));
    if (!label) {
        return std::nullopt;
    }
    return LSPCompletionItem(*label, optionalString(object, QStringLiteral("detail")),
                             optionalString(object, QStringLiteral("insertText")),
                             optionalString(object, QStringLiteral("filterText")),
                             lspInteger(object.value(QLatin1String("kind"))),
                             optionalString(object, QStringLiteral("sortText")),
                             decodeTextEdit(object.value(QLatin1String("textEdit"))),
                             decodeTextEdits(object.value(QLatin1String("additionalTextEdits"))),
                             lspInteger(object.value(QLatin1String("insertTextFormat"))));
}

QList<LSPCompletionItem> decodeCompletionItems(const QJsonValue& result)
{
    std::optional<QJsonArray> elements = lspArrayOfObjects(result);
    // The answer may be a bare array or an object that holds the array in "items"; of the object
    // nothing else is read. A null answer matches neither and gives an empty list.
    if (!elements && result.isObject()) {
        elements = lspArrayOfObjects(result.toObject().value(QLatin1String("items")));
    }
    QList<LSPCompletionItem> items;
    if (elements) {
        for (const QJsonValue& element : *elements) {
            if (auto item = decodeCompletionItem(element.toObject())) {
                items.append(std::move(*item));
            }
        }
    }
    return items;
}

std::optional<LSPDiagnostic> decodeDiagnostic(const QJsonObject& object)
{
    const auto range = decodeRange(object.value(QLatin1String("range")));
    const auto message = optionalString(object, QStringLiteral("message"));
    // A diagnostic without a range or message cannot be placed or shown; a missing severity is
    // passed on as absent.
    if (!range || !message) {
        return std::nullopt;
    }
    return LSPDiagnostic{*range, lspInteger(object.value(QLatin1String("severity"))), *message};
}

// Nothing means the message is not a usable diagnostics notification. An empty "diagnostics" array
// is different: it gives a notification with an empty list, which tells the receiver that the
// document's earlier diagnostics are gone. A caller must not treat the two alike.
std::optional<LSPDiagnosticsNotification> decodeDiagnosticsNotification(const QJsonObject& message)
{
    if (message.value(QLatin1String("method")) != QJsonValue(QStringLiteral("textDocument/publishDiagnostics"))) {
        return std::nullopt;
    }
    const QJsonValue paramsValue = message.value(QLatin1String("params"));
    // Missing params are undefined, not an object, and end here as well.
    if (!paramsValue.isObject() || paramsValue.toObject().isEmpty()) {
        return std::nullopt;
    }
    const QJsonObject params = paramsValue.toObject();
    const auto uri = lspURL(params.value(QLatin1String("uri")));
    if (!uri) {
        return std::nullopt;
    }
    const auto elements = lspArrayOfObjects(params.value(QLatin1String("diagnostics")));
    if (!elements) {
        return std::nullopt;
    }
    LSPDiagnosticsNotification notification{*uri, {}, lspInteger(params.value(QLatin1String("version")))};
    for (const QJsonValue& element : *elements) {
        if (auto diagnostic = decodeDiagnostic(element.toObject())) {
            notification.diagnostics.append(std::move(*diagnostic));
        }
    }
    return notification;
}

// Accepts the protocol's shapes for hover text: a plain string, an object with "value", or an
// array of these, read by recursion. Array elements without text are skipped and the others are
// joined by a blank line, so "a", null, "b" becomes two paragraphs.
std::optional<QString> decodeHoverContents(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const auto language = optionalString(object, QStringLiteral("language"));
        const auto text = optionalString(object, QStringLiteral("value"));
        // A "language" marks a code sample, which is wrapped in a Markdown fence carrying that
        // language. Markup content has "kind" instead and its "value" is passed through unchanged.
        if (language && text) {
            return QStringLiteral("```") + *language + QLatin1Char('\n') + *text + QStringLiteral("\n```");
        }
        return text;
    }
    if (value.isArray()) {
        QStringList texts;
        for (const QJsonValue& element : value.toArray()) {
            if (auto text = decodeHoverContents(element)) {
                texts.append(*text);
            }
        }
        if (texts.isEmpty()) {
            return std::nullopt;
        }
        return texts.join(QStringLiteral("\n\n"));
    }
    return std::nullopt;
}

std::optional<LSPHover> decodeHover(const QJsonValue& result)
{
    if (!result.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = result.toObject();
    const auto contents = decodeHoverContents(object.value(QLatin1String("contents")));
    // Blank contents count as no hover, so no empty popup text is handed on. The trimming serves
    // only this test; the text itself is returned as received. An unreadable range costs just the
    // range.
    if (!contents || contents->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return LSPHover{*contents, decodeRange(object.value(QLatin1String("range")))};
}

// Reads both protocol shapes: a location with "uri" and "range", and a location link with
// "targetUri" and target ranges.
std::optional<LSPDefinitionLocation> decodeLocation(const QJsonObject& object)
{
    QJsonValue uriText = object.value(QLatin1String("uri"));
    if (!uriText.isString()) {
        uriText = object.value(QLatin1String("targetUri"));
        if (!uriText.isString()) {
            return std::nullopt;
        }
    }
    QJsonValue rangeValue;
    for (const char* key : {"range", "targetSelectionRange", "targetRange"}) {
        if (object.contains(QLatin1String(key))) {
            rangeValue = object.value(QLatin1String(key));
            break;
        }
    }
    const auto url = lspURL(uriText);
    const auto range = decodeRange(rangeValue);
    if (!url || !range) {
        return std::nullopt;
    }
    return LSPDefinitionLocation{*url, *range};
}

QList<LSPDefinitionLocation> decodeDefinitionLocations(const QJsonValue& result)
{
    QList<LSPDefinitionLocation> locations;
    // A server may answer with one location or with an array; null or anything else gives an empty
    // list.
    if (result.isObject()) {
        if (auto location = decodeLocation(result.toObject())) {
            locations.append(std::move(*location));
        }
    } else if (const auto elements = lspArrayOfObjects(result)) {
        for (const QJsonValue& element : *elements) {
            if (auto location = decodeLocation(element.toObject())) {
                locations.append(std::move(*location));
            }
        }
    }
    return locations;
}

std::optional<LSPDefinitionLocation> decodeSymbolLocation(const QJsonObject& object)
{
    const QJsonValue locationValue = object.value(QLatin1String("location"));
    // Without a "location" object the entry itself is read as a location, with its own "uri" and
    // range.
    if (!locationValue.isObject()) {
        return decodeLocation(object);
    }
    const QJsonObject location = locationValue.toObject();
    const auto url = lspURL(location.value(QLatin1String("uri")));
    // Both parts are needed: a location that carries only a "uri", as the protocol lets workspace
    // symbols have, gives nothing.
    const auto range = decodeRange(location.value(QLatin1String("range")));
    if (!url || !range) {
        return std::nullopt;
    }
    return LSPDefinitionLocation{*url, *range};
}

std::optional<LSPWorkspaceSymbol> decodeWorkspaceSymbol(const QJsonObject& object)
{
    const auto name = optionalString(object, QStringLiteral("name"));
    const auto raw = lspInteger(object.value(QLatin1String("kind")));
    // The number must be whole and known to fromRawValue; otherwise the symbol is dropped, not
    // given a substitute kind.
    const auto kind = raw ? lspSymbolKind::fromRawValue(*raw) : std::nullopt;
    if (!name || !kind) {
        return std::nullopt;
    }
    auto location = decodeSymbolLocation(object);
    if (!location) {
        return std::nullopt;
    }
    return LSPWorkspaceSymbol{*name, *kind, std::move(*location), optionalString(object, QStringLiteral("containerName"))};
}

QList<LSPWorkspaceSymbol> decodeWorkspaceSymbols(const QJsonValue& result)
{
    QList<LSPWorkspaceSymbol> symbols;
    if (const auto elements = lspArrayOfObjects(result)) {
        for (const QJsonValue& element : *elements) {
            if (auto symbol = decodeWorkspaceSymbol(element.toObject())) {
                symbols.append(std::move(*symbol));
            }
        }
    }
    return symbols;
}

// Works for the flat and the nested shape alike. The container name is taken from the caller,
// which knows the parent, and is passed on unchanged.
std::optional<LSPWorkspaceSymbol> decodeDocumentSymbol(const QJsonObject& object,
                                                       const std::optional<QString>& containerName,
                                                       const std::optional<QUrl>& document)
{
    const auto name = optionalString(object, QStringLiteral("name"));
    const auto raw = lspInteger(object.value(QLatin1String("kind")));
    const auto kind = raw ? lspSymbolKind::fromRawValue(*raw) : std::nullopt;
    if (!name || !kind) {
        return std::nullopt;
    }
    std::optional<LSPDefinitionLocation> location;
    // The test is for the presence of "uri", not its validity: an entry with an unreadable "uri"
    // goes to the other branch and gives nothing there, instead of being placed in `document`.
    if (!object.contains(QLatin1String("uri")) && object.value(QLatin1String("location")).isObject()) {
        location = decodeSymbolLocation(object);
    } else {
        // The selection range covers the symbol's name, the plain range its whole extent, so the
        // former is preferred. An unreadable "selectionRange" does not fall back to "range".
        const QJsonValue rangeValue = object.contains(QLatin1String("selectionRange"))
            ? object.value(QLatin1String("selectionRange"))
            : object.value(QLatin1String("range"));
        const auto range = decodeRange(rangeValue);
        std::optional<QUrl> url = object.contains(QLatin1String("uri")) ? lspURL(object.value(QLatin1String("uri")))
                                                                         : document;
        if (range && url) {
            location = LSPDefinitionLocation{*url, *range};
        }
    }
    if (!location) {
        return std::nullopt;
    }
    return LSPWorkspaceSymbol{*name, *kind, std::move(*location), containerName};
}

QList<LSPWorkspaceSymbol> decodeDocumentSymbols(const QJsonValue& result, const std::optional<QUrl>& document)
{
    QList<LSPWorkspaceSymbol> symbols;
    const auto entries = lspArrayOfObjects(result);
    if (!entries) {
        return symbols;
    }
    // For an entry A with children B and C, the list is A, B, C, with A as container of B and C.
    for (const QJsonValue& entryValue : *entries) {
        const QJsonObject entry = entryValue.toObject();
        if (auto symbol = decodeDocumentSymbol(entry, std::nullopt, document)) {
            symbols.append(std::move(*symbol));
        }
        // Children are read even when their parent gave no symbol; if the parent has no name, they
        // have no container. A malformed "children" array costs the children, not the parent.
        if (const auto children = lspArrayOfObjects(entry.value(QLatin1String("children")))) {
            const auto parentName = optionalString(entry, QStringLiteral("name"));
            for (const QJsonValue& child : *children) {
                if (auto symbol = decodeDocumentSymbol(child.toObject(), parentName, document)) {
                    symbols.append(std::move(*symbol));
                }
            }
        }
    }
    return symbols;
}

} // namespace kestrova
