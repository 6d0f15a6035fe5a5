/*
 * An example cipher library for Halvorn: XTEA in CBC mode (64-bit blocks, 32 rounds) under
 * a fixed 128-bit key, from a zero IV for every request. It shows the whole contract of
 * halvorn_cipher.h in plain C with nothing but the C library; Halvorn's tests use it as
 * "another cipher", so that a terminal and a demo server given it talk to each other and
 * neither talks to a side that uses the bundled 3DES.
 *
 * Build (the header is installed in /usr/include/halvorn; from a source tree, use
 * -I cipher instead):
 *
 *   cc -shared -fPIC -O2 -Wall -I /usr/include/halvorn -o libfirm-cipher.so xtea_cipher.c
 *
 * A firm puts its own key (and cipher) here, installs the library where only root can
 * change it, and names it in the terminal's configuration ([TradeSrv] CIPHER_LIBRARY) and
 * on the demo server's or its own server's side.
 */
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "halvorn_cipher.h"

#define EXPORT __attribute__((visibility("default")))

/* The key, as four 32-bit words. A real library keeps its own. */
static const uint32_t kKey[4] = {0x48616c76u, 0x6f726e2du, 0x58544541u, 0x2d546573u};

static void xtea_encrypt_block(uint32_t v[2])
{
    uint32_t v0 = v[0], v1 = v[1], sum = 0;
    const uint32_t delta = 0x9E3779B9u;
    for (int i = 0; i < 32; ++i) {
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + kKey[sum & 3]);
        sum += delta;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + kKey[(sum >> 11) & 3]);
    }
    v[0] = v0;
    v[1] = v1;
}

static void xtea_decrypt_block(uint32_t v[2])
{
    uint32_t v0 = v[0], v1 = v[1];
    const uint32_t delta = 0x9E3779B9u;
    uint32_t sum = delta * 32u;
    for (int i = 0; i < 32; ++i) {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + kKey[(sum >> 11) & 3]);
        sum -= delta;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + kKey[sum & 3]);
    }
    v[0] = v0;
    v[1] = v1;
}

/* Big-endian words, so that the bytes on the wire do not depend on the machine. */
static void load_block(const unsigned char* in, uint32_t v[2])
{
    for (int w = 0; w < 2; ++w)
        v[w] = (uint32_t)in[4 * w] << 24 | (uint32_t)in[4 * w + 1] << 16 |
               (uint32_t)in[4 * w + 2] << 8 | (uint32_t)in[4 * w + 3];
}

static void store_block(const uint32_t v[2], unsigned char* out)
{
    for (int w = 0; w < 2; ++w) {
        out[4 * w] = (unsigned char)(v[w] >> 24);
        out[4 * w + 1] = (unsigned char)(v[w] >> 16);
        out[4 * w + 2] = (unsigned char)(v[w] >> 8);
        out[4 * w + 3] = (unsigned char)v[w];
    }
}

/* Sessions that hold the library, and the one output block it keeps for the caller. */
static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static unsigned g_sessions = 0;
static unsigned char* g_output = NULL;
static size_t g_output_size = 0;

static void free_output(void)
{
    if (g_output != NULL) {
        memset(g_output, 0, g_output_size); /* it held a request */
        __asm__ __volatile__("" : : "r"(g_output) : "memory");
        free(g_output);
    }
    g_output = NULL;
    g_output_size = 0;
}

EXPORT int halvorn_cipher_init(void)
{
    pthread_mutex_lock(&g_mutex);
    const int sessions = (int)++g_sessions;
    pthread_mutex_unlock(&g_mutex);
    return sessions;
}

EXPORT void halvorn_cipher_release(void)
{
    pthread_mutex_lock(&g_mutex);
    if (g_sessions > 0 && --g_sessions == 0)
        free_output();
    pthread_mutex_unlock(&g_mutex);
}

EXPORT const unsigned char* halvorn_cipher_encrypt(const unsigned char* block, size_t length,
                                                   int flags)
{
    (void)flags;
    if (block == NULL || length == 0 || length % HALVORN_CIPHER_BLOCK_SIZE != 0)
        return NULL;
    pthread_mutex_lock(&g_mutex);
    const unsigned char* result = NULL;
    if (g_sessions > 0) {
        if (g_output_size != length) {
            free_output();
            g_output = malloc(length);
            g_output_size = g_output ? length : 0;
        }
        if (g_output != NULL) {
            uint32_t chain[2] = {0, 0}; /* the zero IV */
            for (size_t at = 0; at < length; at += HALVORN_CIPHER_BLOCK_SIZE) {
                uint32_t v[2];
                load_block(block + at, v);
                v[0] ^= chain[0];
                v[1] ^= chain[1];
                xtea_encrypt_block(v);
                store_block(v, g_output + at);
                chain[0] = v[0];
                chain[1] = v[1];
            }
            result = g_output;
        }
    }
    pthread_mutex_unlock(&g_mutex);
    return result;
}

EXPORT int halvorn_cipher_decrypt(const unsigned char* cipher, size_t length, unsigned char* plain)
{
    if (cipher == NULL || plain == NULL || length == 0 || length % HALVORN_CIPHER_BLOCK_SIZE != 0)
        return 0;
    uint32_t chain[2] = {0, 0};
    for (size_t at = 0; at < length; at += HALVORN_CIPHER_BLOCK_SIZE) {
        uint32_t c[2], v[2];
        load_block(cipher + at, c);
        v[0] = c[0];
        v[1] = c[1];
        xtea_decrypt_block(v);
        v[0] ^= chain[0];
        v[1] ^= chain[1];
        store_block(v, plain + at);
        chain[0] = c[0];
        chain[1] = c[1];
    }
    return 1;
}
