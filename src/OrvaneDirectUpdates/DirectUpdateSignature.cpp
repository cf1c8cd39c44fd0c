/*
 * Checks an Ed25519 signature through OpenSSL functions looked up at run time. verify() tests the
 * two lengths, asks crypto() for the function table, builds a key and a digest context with it,
 * and lets one call judge the whole data. The table is filled on the first call that passes the
 * length test and is then shared for the rest of the process. A failure on the way ends as false,
 * so a caller can't tell a missing library from a wrong signature.
 */
#include "OrvaneDirectUpdates/DirectUpdateSignature.h"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <dlfcn.h>

#include <memory>
#include <optional>

namespace kestrova::DirectUpdateSignature {

namespace {

// Two steps are needed so that the argument is expanded before it is quoted: with
// OPENSSL_SHLIB_VERSION as 3 the result is "3", while # alone would give the macro's name.
#define KESTROVA_STRINGIFY_VALUE(value) #value
#define KESTROVA_STRINGIFY(value) KESTROVA_STRINGIFY_VALUE(value)

// libcrypto is loaded the first time a signature is checked, not with the application: start-up
// neither relocates nor maps it for an update that may never come.
struct Crypto {
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) digestVerify = nullptr;

    bool isComplete() const
    {
        return newRawPublicKey && freeKey && newContext && freeContext && verifyInit && digestVerify;
    }
};

template <typename Function>
void resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
}

// Null when the library or one of its functions is missing: nothing verifies then.
const Crypto* crypto()
{
    // Runs once: a failed load is remembered as well, and later calls return null without a new
    // try.
    static const std::optional<Crypto> loaded = []() -> std::optional<Crypto> {
        void* library = ::dlopen("libcrypto.so." KESTROVA_STRINGIFY(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return std::nullopt;
        }
        Crypto functions;
        resolve(library, "EVP_PKEY_new_raw_public_key", functions.newRawPublicKey);
        resolve(library, "EVP_PKEY_free", functions.freeKey);
        resolve(library, "EVP_MD_CTX_new", functions.newContext);
        resolve(library, "EVP_MD_CTX_free", functions.freeContext);
        resolve(library, "EVP_DigestVerifyInit", functions.verifyInit);
        resolve(library, "EVP_DigestVerify", functions.digestVerify);
        if (!functions.isComplete()) {
            return std::nullopt;
        }
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}

} // namespace

bool verify(QByteArrayView data, QByteArrayView signature, QByteArrayView publicKey)
{
    if (publicKey.size() != publicKeyLength || signature.size() != signatureLength) {
        return false;
    }
    const Crypto* api = crypto();
    if (api == nullptr) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(api->freeKey)> key(
        api->newRawPublicKey(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
                             size_t(publicKey.size())),
        api->freeKey);
    if (!key) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(api->freeContext)> context(api->newContext(), api->freeContext);
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects null there.
    if (!context || api->verifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // Only 1 means a valid signature; 0 and negative results both count as not verified.
    return api->digestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                             size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.data()),
                             size_t(data.size()))
        == 1;
}

} // namespace kestrova::DirectUpdateSignature
