#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstddef>

namespace kestrova::fileNameEncoding {

// File names on Linux are bytes. Names that are valid UTF-8 decode as usual; every byte of a name
// that is not valid UTF-8 becomes the lone surrogate U+DC00 + byte, and encoding turns such a
// surrogate back into its byte. Decoding and encoding are exact inverses, so an item whose name is
// not UTF-8 can still be renamed, moved, deleted and searched, and is never confused with an item
// whose name holds U+FFFD.
QString decode(QByteArrayView bytes);
QByteArray encode(QStringView text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(const char* data, std::size_t size);
// Whether all bytes are below 0x80.
bool isAscii(const char* data, std::size_t size);

// The text of a path for messages: invalid bytes shown as U+FFFD.
QString displayText(QByteArrayView bytes);

} // namespace kestrova::fileNameEncoding
