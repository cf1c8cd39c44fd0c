/*
 * Maps symbol kinds to their numbers and back, with decoding and the list of kinds both relying on
 * the numbers running from 1 to 26 without gaps.
 */
#include "LSPDomain/LSPSymbolKind.h"

namespace kestrova::lspSymbolKind {

std::optional<LSPSymbolKind> fromRawValue(qint64 raw)
{
    // Checked at 64 bits, before the cast narrows to int; otherwise 4294967297 would wrap to 1 and
    // pass as file.
    if (raw < 1 || raw > 26) {
        return std::nullopt;
    }
    return static_cast<LSPSymbolKind>(raw);
}

const QList<LSPSymbolKind>& allCases()
{
    static const QList<LSPSymbolKind> cases = [] {
        QList<LSPSymbolKind> all;
        for (int raw = 1; raw <= 26; ++raw) {
            all.append(static_cast<LSPSymbolKind>(raw));
        }
        return all;
    }();
    return cases;
}

JsonValue toJson(LSPSymbolKind kind)
{
    return JsonValue(rawValue(kind));
}

LSPSymbolKind fromJson(const QJsonValue& value)
{
    const qint64 raw = json::toInt64(value, u"LSPSymbolKind");
    if (const auto kind = fromRawValue(raw)) {
        return *kind;
    }
    throw JsonDecodingError(QStringLiteral("Cannot initialize LSPSymbolKind from invalid Int value %1").arg(raw));
}

} // namespace kestrova::lspSymbolKind
