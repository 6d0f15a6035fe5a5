#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "net/CipherLibrary.h"

/// The transport cipher module: the cipher library that encrypts every request, loaded
/// when it is first needed. Its three entry points are called as sessions use them; the
/// library is the bundled 3DES one (DES-EDE3-CBC under the key "Halvorn-Transport-Key-v1",
/// a zero IV, no padding of its own) unless the configuration names another.
namespace DesCipher
{
/// The cipher's block: everything it encrypts is a whole number of these.
inline constexpr std::size_t kBlockSize = 8;

/// Entry point 2: one call per client session construction. Calls may overlap; the
/// module counts them, and passes each on to the library once it is loaded (a library
/// loaded later gets as many as there are sessions then). Returns the number of holders
/// after the call.
int Init();
/// Entry point 3: one call per client session destruction.
void Release();
/// Entry point 1: encrypts len bytes (a multiple of 8) through the selected library,
/// loading it first if needed. The block returned is the library's, valid until the next
/// call. Null when it cannot (len zero or not a multiple of 8, no session holds the module,
/// the library refused or failed): Select tells why a library was refused.
const unsigned char* Encrypt(const unsigned char* data, std::size_t len, int flags);

/// Chooses the library the module uses from now on: the absolute path the configuration
/// names, or the bundled library for an empty one. Loads it (once per file) and returns
/// the outcome; a refused library leaves the module without one, so nothing is encrypted.
/// Sessions already counted are moved over: released on the old library, initialised on
/// the new one.
CipherLibrary::LoadResult Select(const std::string& configuredPath);

/// Stateless forms over the selected library, for the receiving side, tools and tests;
/// any thread may call them. Return false when the input length is not a multiple of 8,
/// the library is not there (or has no decrypt) or it fails.
bool EncryptBytes(std::string_view plain, std::string& cipherOut);
bool DecryptBytes(std::string_view cipher, std::string& plainOut);

/// Decrypts with the given library's decrypt entry point (a server's own library).
bool DecryptWith(const CipherLibrary::EntryPoints& library, std::string_view cipher,
                 std::string& plainOut);
} // namespace DesCipher
