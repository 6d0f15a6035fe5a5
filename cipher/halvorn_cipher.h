/*
 * halvorn_cipher.h - the contract between the Halvorn terminal and the cipher library that
 * encrypts its requests.
 *
 * Whoever runs the trade server supplies this library; the terminal loads it at run time
 * (the TradeSrv key CIPHER_LIBRARY names it, the bundled 3DES library serves otherwise)
 * and the demo server takes the same file with --cipher-library. A library is plain C:
 * it exports the four functions below under exactly these names, with C linkage.
 *
 * The terminal calls, for every client session it holds (four at once):
 *   halvorn_cipher_init()     once when the session is made, or when the library is first
 *                             loaded for a session made before that;
 *   halvorn_cipher_encrypt()  once per request;
 *   halvorn_cipher_release()  once when the session goes.
 * Initialisations and releases of different sessions overlap: count them, and free what
 * the library holds at the last release. The terminal calls from one thread at a time.
 *
 * What goes in: one serialised request, zero-padded to a whole number of 8-byte blocks
 * (the 0 to 7 zero bytes after the envelope are padding). The receiving side decrypts and
 * must tolerate that padding; the reply comes back unencrypted.
 */
#ifndef HALVORN_CIPHER_H
#define HALVORN_CIPHER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every length handed to the library is a multiple of this. */
#define HALVORN_CIPHER_BLOCK_SIZE 8

/*
 * Entry point 2. No arguments; the result is ignored. Called once per client session
 * (the session count goes up by one).
 */
int halvorn_cipher_init(void);

/*
 * Entry point 1. Encrypts `length` bytes at `block` (length a multiple of 8; `flags` is
 * always 0) and returns the address of a separate block of the same length holding the
 * encrypted bytes, which the library owns and keeps at least until its next call or its
 * last release; the caller copies them out at once and never frees them. The returned
 * block is never `block` itself. Returns NULL when it cannot encrypt (a length that is
 * zero or not a multiple of 8, no session initialised, an internal failure): the terminal
 * then sends nothing.
 */
const unsigned char* halvorn_cipher_encrypt(const unsigned char* block, size_t length, int flags);

/*
 * Entry point 3. No arguments. Called once per client session when it goes; the last
 * release frees what the library holds (wipe the output block: it held a request).
 */
void halvorn_cipher_release(void);

/*
 * The receiving side: decrypts `length` bytes (a multiple of 8) at `cipher` into `plain`,
 * which holds `length` bytes and does not overlap `cipher`. Returns 1 on success, 0 when it
 * cannot. Stateless and safe to call from several threads at once, without init. A server
 * and the tests use it; the terminal never calls it (its connection check does, to show
 * that a test block comes back). A library without it still serves the terminal.
 */
int halvorn_cipher_decrypt(const unsigned char* cipher, size_t length, unsigned char* plain);

#ifdef __cplusplus
}
#endif

#endif /* HALVORN_CIPHER_H */
