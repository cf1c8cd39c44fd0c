#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace kestrova {

// The base protocol's framing: "Content-Length: <bytes>\r\n\r\n" followed by the body.
namespace LSPMessageFramer {

// The header for the body's byte count, then the body.
QByteArray encode(const QByteArray& body);

// The body of the first complete message at the start of `buffer`, or nothing when the header is
// incomplete or unusable or the body has not fully arrived. Bytes after the body are left alone.
std::optional<QByteArray> decode(const QByteArray& buffer);

// The announced body length of a header block (everything up to and including the blank line):
// the first line whose name is "content-length" in any case, its value trimmed of spaces and tabs, an
// optional "+" sign, decimal digits fitting 64 bits. Nothing for a header that is not UTF-8, has no
// such line, or whose first such line has no usable value; negative lengths are unusable too.
std::optional<qint64> contentLength(QByteArrayView header);

} // namespace LSPMessageFramer

} // namespace kestrova
