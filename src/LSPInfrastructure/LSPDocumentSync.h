#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringView>

#include <optional>

namespace kestrova {

// How a server wants to be told about changes of open documents, as its "initialize" result says
// ("capabilities.textDocumentSync", a number or an object with a "change" number). Anything unreadable
// counts as `full`, which every server understands.
enum class LSPTextDocumentSyncKind { none = 0, full = 1, incremental = 2 };

LSPTextDocumentSyncKind textDocumentSyncKind(const QJsonValue& initializeResult);

// The one "contentChanges" entry ({"range", "text"}) that turns `sent`, the text the server holds, into
// `current`: the span between the texts' common prefix and common suffix, never between the halves of
// a surrogate pair, with positions as lines and UTF-16 columns of `sent`. None when `sent` holds a
// carriage return, where servers disagree about line breaks: such a text goes whole.
std::optional<QJsonObject> incrementalContentChange(QStringView sent, QStringView current);

} // namespace kestrova
