#include "net/CryptoLibrary.h"

#include <cstdio>
#include <optional>

#include <dlfcn.h>
#include <openssl/opensslv.h>

namespace
{
#define HALVORN_TEXT_OF(value) #value
#define HALVORN_NUMBER_TEXT(value) HALVORN_TEXT_OF(value)
// The library of the headers built against: its soname changes with its interface.
constexpr const char* kFileName = "libcrypto.so." HALVORN_NUMBER_TEXT(OPENSSL_SHLIB_VERSION);
// Every function used here exists since 3.0; asking for that version keeps a library with
// the same name but another interface from being taken.
constexpr const char* kSymbolVersion = "OPENSSL_3.0.0";
#undef HALVORN_NUMBER_TEXT
#undef HALVORN_TEXT_OF

template <typename Function>
bool Find(void* library, const char* name, Function& function, const char*& missing)
{
    function = reinterpret_cast<Function>(dlvsym(library, name, kSymbolVersion));
    if (function == nullptr && missing == nullptr)
        missing = name;
    return function != nullptr;
}
} // namespace

std::optional<CryptoLibrary::Functions> CryptoLibrary::Load(const char* fileName)
{
    // Never closed: the cipher contexts of every thread use it until the process ends.
    void* const library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* const reason = dlerror();
        std::fprintf(stderr, "halvorn: cannot load %s (%s); no request can be encrypted\n",
                     fileName, reason ? reason : "unknown reason");
        return std::nullopt;
    }
    Functions functions;
    const char* missing = nullptr;
    Find(library, "EVP_CIPHER_CTX_new", functions.cipherContextNew, missing);
    Find(library, "EVP_CIPHER_CTX_free", functions.cipherContextFree, missing);
    Find(library, "EVP_CIPHER_CTX_set_padding", functions.cipherContextSetPadding, missing);
    Find(library, "EVP_CipherInit_ex", functions.cipherInit, missing);
    Find(library, "EVP_CipherUpdate", functions.cipherUpdate, missing);
    Find(library, "EVP_CipherFinal_ex", functions.cipherFinal, missing);
    Find(library, "EVP_des_ede3_cbc", functions.desEde3Cbc, missing);
    Find(library, "EVP_des_ede3_ecb", functions.desEde3Ecb, missing);
    if (missing != nullptr) {
        dlclose(library);
        std::fprintf(stderr, "halvorn: %s has no %s@%s; no request can be encrypted\n", fileName,
                     missing, kSymbolVersion);
        return std::nullopt;
    }
    return functions;
}

const CryptoLibrary::Functions* CryptoLibrary::Get()
{
    static const std::optional<Functions> functions = Load(kFileName);
    return functions ? &*functions : nullptr;
}
