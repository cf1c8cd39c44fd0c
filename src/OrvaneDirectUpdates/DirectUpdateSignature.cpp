#include "OrvaneDirectUpdates/DirectUpdateSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace kestrova::DirectUpdateSignature {

bool verify(QByteArrayView data, QByteArrayView signature, QByteArrayView publicKey)
{
    if (publicKey.size() != publicKeyLength || signature.size() != signatureLength) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
                                    size_t(publicKey.size())),
        &EVP_PKEY_free);
    if (!key) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.data()),
                            size_t(data.size()))
        == 1;
}

} // namespace kestrova::DirectUpdateSignature
