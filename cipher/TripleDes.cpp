// The bundled cipher library: 3DES-CBC (DES-EDE3-CBC) with the fixed key
// "Halvorn-Transport-Key-v1", a zero IV and no padding of its own, over OpenSSL's
// libcrypto. The terminal loads it when its first request is encrypted, and libcrypto
// with it.
//
// Nothing here has a destructor that runs at exit: sessions of the terminal are process-wide
// objects built before this library is loaded, so their releases come after its own static
// objects would have gone.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <openssl/evp.h>
#include <pthread.h>

#include "cipher/halvorn_cipher.h"

#define HALVORN_CIPHER_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
constexpr std::size_t kBlockSize = HALVORN_CIPHER_BLOCK_SIZE;
constexpr unsigned char kKey[24] = {'H', 'a', 'l', 'v', 'o', 'r', 'n', '-', 'T', 'r', 'a', 'n',
                                    's', 'p', 'o', 'r', 't', '-', 'K', 'e', 'y', '-', 'v', '1'};
constexpr unsigned char kIv[kBlockSize] = {};

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

/// A context of this thread with the key schedule already made, for one direction. Making
/// the schedule (and, in OpenSSL 3, finding the cipher's implementation) costs more than
/// running a request through it, so it is done once per thread and direction.
///
/// Encryption is CBC, each block chained to the one before. Decryption runs the blocks
/// through plain ECB and undoes the chaining by hand (each block XOR the ciphertext block
/// before it, the first XOR the zero IV): ECB keeps no state between calls, so its context
/// serves request after request without being set up again.
EVP_CIPHER_CTX* KeyedContext(bool encrypt)
{
    struct Keyed
    {
        CipherContext context;
        bool ready = false;
    };
    thread_local Keyed contexts[2];
    Keyed& keyed = contexts[encrypt ? 1 : 0];
    if (!keyed.ready) {
        keyed.context.reset(EVP_CIPHER_CTX_new());
        if (!keyed.context ||
            EVP_CipherInit_ex(keyed.context.get(),
                              encrypt ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb(), nullptr, kKey,
                              encrypt ? kIv : nullptr, encrypt ? 1 : 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(keyed.context.get(), 0) != 1) {
            keyed.context.reset();
            return nullptr;
        }
        keyed.ready = true;
    }
    return keyed.context.get();
}

/// Runs the cipher over len bytes (a multiple of 8) into out, which holds len bytes and
/// does not overlap in.
bool RunCipher(bool encrypt, const unsigned char* in, std::size_t len, unsigned char* out)
{
    if (len == 0 || len % kBlockSize != 0 || len > static_cast<std::size_t>(INT_MAX))
        return false;
    EVP_CIPHER_CTX* const context = KeyedContext(encrypt);
    if (context == nullptr)
        return false;
    int updated = 0;
    if (encrypt) {
        // A fresh IV for every run: each request is encrypted on its own, from the zero IV.
        int finished = 0;
        if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, kIv, 1) != 1 ||
            EVP_CipherUpdate(context, out, &updated, in, static_cast<int>(len)) != 1 ||
            EVP_CipherFinal_ex(context, out + updated, &finished) != 1)
            return false;
        return static_cast<std::size_t>(updated) + static_cast<std::size_t>(finished) == len;
    }
    if (EVP_CipherUpdate(context, out, &updated, in, static_cast<int>(len)) != 1 ||
        static_cast<std::size_t>(updated) != len)
        return false;
    // CBC: plain block i = decrypted block i XOR cipher block i-1 (the zero IV for block 0).
    for (std::size_t i = kBlockSize; i < len; ++i)
        out[i] ^= in[i - kBlockSize];
    return true;
}

/// The sessions that hold the library, and the one output block (like the library this
/// stands for): plain data under a plain mutex, so that nothing of it is torn down at exit.
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
unsigned g_references = 0;
unsigned char* g_output = nullptr;
std::size_t g_outputSize = 0;

void FreeOutput()
{
    if (g_output != nullptr) {
        // The block held a request; wipe it before giving it back.
        explicit_bzero(g_output, g_outputSize);
        std::free(g_output);
    }
    g_output = nullptr;
    g_outputSize = 0;
}

struct Lock
{
    Lock() { pthread_mutex_lock(&g_mutex); }
    ~Lock() { pthread_mutex_unlock(&g_mutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};
} // namespace

HALVORN_CIPHER_EXPORT int halvorn_cipher_init(void)
{
    const Lock lock;
    ++g_references;
    return static_cast<int>(g_references);
}

HALVORN_CIPHER_EXPORT void halvorn_cipher_release(void)
{
    const Lock lock;
    if (g_references == 0)
        return; // more releases than inits: nothing left to free
    if (--g_references == 0)
        FreeOutput();
}

HALVORN_CIPHER_EXPORT const unsigned char* halvorn_cipher_encrypt(const unsigned char* block,
                                                                  size_t length, int /*flags*/)
{
    if (block == nullptr || length == 0 || length % kBlockSize != 0)
        return nullptr;
    const Lock lock;
    if (g_references == 0)
        return nullptr;
    if (g_outputSize != length) {
        FreeOutput();
        g_output = static_cast<unsigned char*>(std::calloc(length, 1));
        if (g_output == nullptr)
            return nullptr;
        g_outputSize = length;
    }
    if (!RunCipher(true, block, length, g_output)) {
        explicit_bzero(g_output, g_outputSize);
        return nullptr;
    }
    return g_output;
}

HALVORN_CIPHER_EXPORT int halvorn_cipher_decrypt(const unsigned char* cipher, size_t length,
                                                 unsigned char* plain)
{
    if (cipher == nullptr || plain == nullptr)
        return 0;
    return RunCipher(false, cipher, length, plain) ? 1 : 0;
}
