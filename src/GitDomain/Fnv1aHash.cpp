/*
 * Computes a 64-bit FNV-1a hash of bytes and renders the hash of a path's UTF-8 form as
 * hexadecimal text.
 */
#include "GitDomain/Fnv1aHash.h"

namespace kestrova {

quint64 fnv1a64(QByteArrayView bytes)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        // Where char is signed, a byte such as 0xC3 would otherwise be sign-extended and change
        // the upper 56 bits too.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

QString pathIdentifierHash(QStringView standardizedPath)
{
    return QString::number(fnv1a64(standardizedPath.toUtf8()), 16);
}

} // namespace kestrova
