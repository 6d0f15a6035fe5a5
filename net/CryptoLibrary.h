#pragma once

#include <optional>

#include <openssl/evp.h>

/// The few functions of OpenSSL's libcrypto that the transport cipher uses, looked up in
/// the library the first time they are asked for. The terminal does not link libcrypto:
/// loading and relocating it at start-up would come before the login dialog could paint,
/// and nothing needs it before the first request. The library stays loaded until the
/// process ends.
namespace CryptoLibrary
{
struct Functions
{
    decltype(&EVP_CIPHER_CTX_new) cipherContextNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) cipherContextFree = nullptr;
    decltype(&EVP_CIPHER_CTX_set_padding) cipherContextSetPadding = nullptr;
    decltype(&EVP_CipherInit_ex) cipherInit = nullptr;
    decltype(&EVP_CipherUpdate) cipherUpdate = nullptr;
    decltype(&EVP_CipherFinal_ex) cipherFinal = nullptr;
    decltype(&EVP_des_ede3_cbc) desEde3Cbc = nullptr;
    decltype(&EVP_des_ede3_ecb) desEde3Ecb = nullptr;
};

/// Loads the named library and looks the functions up in it; empty, with the reason written
/// to standard error, when the library or one of the functions cannot be found. Get() is
/// this for "libcrypto.so.3" (the soname of the headers built against), done once.
std::optional<Functions> Load(const char* fileName);

/// The functions, the library being loaded on the first call (from any thread; the others
/// wait for it). Null when the library or one of the functions cannot be found; the reason
/// is then written once to standard error, and every request fails as one that could not
/// be encrypted.
const Functions* Get();
} // namespace CryptoLibrary
