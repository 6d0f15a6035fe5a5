#pragma once

#include <cstddef>
#include <memory>
#include <string>

/// A cipher library as the terminal loads it: a shared library that exports the entry
/// points of cipher/halvorn_cipher.h. Whoever runs the trade server may supply one; the
/// bundled 3DES library serves when no other is named.
namespace CipherLibrary
{
/// Why a library was not taken.
enum class Problem
{
    None,
    NotAbsolute,       ///< the configured name is not an absolute path
    Missing,           ///< nothing at that path (or a folder on the way cannot be read)
    NotRegularFile,    ///< a folder, a device, a pipe
    WritableByOthers,  ///< the file or its folder can be changed by someone other than root
                       ///< or the user running the program
    NotLoadable,       ///< the system's loader refused it (detail: its reason)
    MissingEntryPoint, ///< it lacks one of init, encrypt, release (detail: the name)
    NoDecrypt,         ///< a server asked for decrypt and the library has none
};

/// The entry points of one loaded library. The library stays loaded until the process
/// ends: blocks it returned and sessions that counted on it must not outlive it.
struct EntryPoints
{
    int (*init)() = nullptr;
    const unsigned char* (*encrypt)(const unsigned char* block, std::size_t length,
                                    int flags) = nullptr;
    void (*release)() = nullptr;
    /// Null when the library has none.
    int (*decrypt)(const unsigned char* cipher, std::size_t length, unsigned char* plain) = nullptr;
};

/// The outcome of one attempt to load a library.
struct LoadResult
{
    Problem problem = Problem::None;
    std::string path;   ///< the library asked for
    std::string detail; ///< the missing entry point's name, or the loader's message
    /// The entry points; null unless problem is None.
    std::shared_ptr<const EntryPoints> entryPoints;

    bool Loaded() const { return problem == Problem::None; }
};

/// The entry points' names, as the header declares them.
inline constexpr const char* kInitName = "halvorn_cipher_init";
inline constexpr const char* kEncryptName = "halvorn_cipher_encrypt";
inline constexpr const char* kReleaseName = "halvorn_cipher_release";
inline constexpr const char* kDecryptName = "halvorn_cipher_decrypt";

/// The bundled library's file name, in the private library folder.
inline constexpr const char* kBundledFileName = "libhalvorn-cipher-3des.so";

/// The bundled library: kBundledFileName in PrivateLibraryDir().
std::string BundledPath();

/// Checks the file at `path` (absolute; a regular file that nobody but root or the user
/// running the program can change, nor its folder) and loads it from the very file that
/// was checked, then looks up its entry points. `needDecrypt`: a library without decrypt
/// is refused (NoDecrypt). Loading the same file again gives the same entry points.
LoadResult Load(const std::string& path, bool needDecrypt = false);

/// A one-line English account of a result ("loaded", "missing", ...), for logs and the
/// connection check. The windows word it themselves.
std::string Describe(const LoadResult& result);
} // namespace CipherLibrary
