/*
 * Reads from a server's initialize answer how it wants to hear of text changes, and builds the one
 * replaced span that an incremental change carries. The span is what remains after the equal text
 * at both ends is trimmed off, and its two offsets are then turned into lines and columns. Nothing
 * is remembered between calls, so `sent` must be exactly the text the server holds.
 */
#include "LSPInfrastructure/LSPDocumentSync.h"

#include <QJsonObject>

#include <algorithm>

namespace kestrova {

LSPTextDocumentSyncKind textDocumentSyncKind(const QJsonValue& initializeResult)
{
    const QJsonValue sync = initializeResult.toObject().value(QLatin1String("capabilities")).toObject().value(
        QLatin1String("textDocumentSync"));
    const QJsonValue change = sync.isObject() ? sync.toObject().value(QLatin1String("change")) : sync;
    if (!change.isDouble()) {
        return LSPTextDocumentSyncKind::full;
    }
    const double kind = change.toDouble();
    if (kind == 0) {
        return LSPTextDocumentSyncKind::none;
    }
    return kind == 2 ? LSPTextDocumentSyncKind::incremental : LSPTextDocumentSyncKind::full;
}

namespace {

QJsonObject position(QStringView text, qsizetype offset)
{
    const QStringView before = text.first(offset);
    const qsizetype lineStart = before.lastIndexOf(u'\n') + 1;
    return QJsonObject{{QStringLiteral("line"), double(before.count(u'\n'))},
                       {QStringLiteral("character"), double(offset - lineStart)}};
}

} // namespace

std::optional<QJsonObject> incrementalContentChange(QStringView sent, QStringView current)
{
    // Only `sent` matters here, since positions are counted in it; a carriage return in `current`
    // merely travels in the new text.
    if (sent.contains(u'\r')) {
        return std::nullopt;
    }
    const qsizetype shorter = std::min(sent.size(), current.size());
    qsizetype prefix = std::mismatch(sent.begin(), sent.begin() + shorter, current.begin()).first - sent.begin();
    // The texts may differ only in the second half of a pair; stepping back puts the whole pair
    // into the replaced span.
    if (prefix > 0 && QChar::isHighSurrogate(sent[prefix - 1].unicode())) {
        --prefix;
    }
    qsizetype suffix = 0;
    // Keeps the suffix from running into the prefix. From "aa" to "aaa" the prefix is 2 and the
    // limit 0, so one "a" is inserted at column 2 instead of the end falling before the start.
    const qsizetype limit = shorter - prefix;
    while (suffix < limit && sent[sent.size() - 1 - suffix] == current[current.size() - 1 - suffix]) {
        ++suffix;
    }
    // A suffix that begins with a low surrogate gives it back to the span, for the same reason as
    // the prefix.
    if (suffix > 0 && QChar::isLowSurrogate(sent[sent.size() - suffix].unicode())) {
        --suffix;
    }
    const qsizetype sentEnd = sent.size() - suffix;
    const qsizetype currentEnd = current.size() - suffix;
    return QJsonObject{
        {QStringLiteral("range"),
         QJsonObject{{QStringLiteral("start"), position(sent, prefix)}, {QStringLiteral("end"), position(sent, sentEnd)}}},
        {QStringLiteral("text"), current.sliced(prefix, currentEnd - prefix).toString()}};
}

} // namespace kestrova
