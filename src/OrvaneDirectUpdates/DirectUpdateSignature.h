#pragma once

#include <QByteArrayView>

namespace kestrova::DirectUpdateSignature {

inline constexpr qsizetype publicKeyLength = 32;
inline constexpr qsizetype signatureLength = 64;

// Whether `signature` is a valid Ed25519 signature of `data` under the raw 32-byte `publicKey`.
// Any malformed input (empty key or signature, wrong lengths) does not verify.
bool verify(QByteArrayView data, QByteArrayView signature, QByteArrayView publicKey);

} // namespace kestrova::DirectUpdateSignature
