#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kestrova {

// 64-bit FNV-1a (offset basis 0xcbf29ce484222325, prime 0x100000001b3) over raw bytes.
quint64 fnv1a64(QByteArrayView bytes);

// The identifier text used for folders (git repositories, panel roots): the FNV-1a hash of the UTF-8
// bytes of a standardised path, as lower-case hexadecimal without leading zeros.
// "/" gives "af63a24c860189fe"; "" gives "cbf29ce484222325".
QString pathIdentifierHash(QStringView standardizedPath);

} // namespace kestrova
