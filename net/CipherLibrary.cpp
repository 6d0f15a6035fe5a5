#include "net/CipherLibrary.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/PrivateLibraries.h"

namespace
{
using CipherLibrary::EntryPoints;
using CipherLibrary::LoadResult;
using CipherLibrary::Problem;

/// Nobody but root and the user running the program may be able to change what it loads.
bool OwnedSafely(const struct stat& info)
{
    const uid_t user = ::geteuid();
    return (info.st_uid == 0 || info.st_uid == user) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/// A folder anyone else may write into lets them swap what is in it, unless it is sticky
/// (as /tmp is: only a file's owner may replace it there) and the entry is root's or ours.
bool FolderSafe(const struct stat& folder, const struct stat& entry)
{
    if (OwnedSafely(folder))
        return true;
    const bool sticky = (folder.st_mode & S_ISVTX) != 0;
    return sticky && (folder.st_uid == 0 || folder.st_uid == ::geteuid()) &&
           (entry.st_uid == 0 || entry.st_uid == ::geteuid());
}

/// Every folder from the root down to the file: none may let another user swap what the
/// path leads to.
bool PathSafe(const std::string& canonical, const struct stat& file)
{
    struct stat entry = file;
    std::string path = canonical;
    while (path.size() > 1) {
        const std::size_t slash = path.rfind('/');
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
        struct stat folder
        {};
        if (::stat(path.c_str(), &folder) != 0 || !FolderSafe(folder, entry))
            return false;
        entry = folder;
    }
    return true;
}

template <typename Function> bool Find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

/// Libraries already loaded, by file identity: each is checked and looked up once, and
/// stays loaded for the rest of the process.
struct Loaded
{
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<const EntryPoints>> byFile;
};

Loaded& LoadedLibraries()
{
    // Never destroyed: sessions of process-wide objects release their library at exit.
    static Loaded* const loaded = new Loaded;
    return *loaded;
}

LoadResult Refuse(LoadResult result, Problem problem, std::string detail = {})
{
    result.problem = problem;
    result.detail = std::move(detail);
    result.entryPoints.reset();
    return result;
}
} // namespace

std::string CipherLibrary::BundledPath()
{
    return PrivateLibraryDir() + "/" + kBundledFileName;
}

CipherLibrary::LoadResult CipherLibrary::Load(const std::string& path, bool needDecrypt)
{
    LoadResult result;
    result.path = path;
    if (path.empty() || path.front() != '/')
        return Refuse(result, Problem::NotAbsolute);

    // The file the path leads to, links resolved, is what is checked and loaded; since no
    // folder on its way lets anyone else swap it, what is loaded is what was checked.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return Refuse(result, Problem::Missing, std::strerror(errno));
    const std::string canonical = resolved;
    struct stat info
    {};
    if (::stat(canonical.c_str(), &info) != 0)
        return Refuse(result, Problem::Missing, std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return Refuse(result, Problem::NotRegularFile);
    if (!OwnedSafely(info) || !PathSafe(canonical, info))
        return Refuse(result, Problem::WritableByOthers);

    Loaded& loaded = LoadedLibraries();
    const std::lock_guard lock(loaded.mutex);
    const auto key = std::make_pair(info.st_dev, info.st_ino);
    std::shared_ptr<const EntryPoints> entryPoints;
    if (const auto known = loaded.byFile.find(key); known != loaded.byFile.end()) {
        entryPoints = known->second;
    } else {
        // Never closed: a block it returned, or a session that counted on it, may be in use
        // until the process ends.
        void* const library = ::dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* const reason = ::dlerror();
            return Refuse(result, Problem::NotLoadable, reason ? reason : "unknown reason");
        }
        auto found = std::make_shared<EntryPoints>();
        const char* missing = nullptr;
        if (!Find(library, kInitName, found->init))
            missing = kInitName;
        else if (!Find(library, kEncryptName, found->encrypt))
            missing = kEncryptName;
        else if (!Find(library, kReleaseName, found->release))
            missing = kReleaseName;
        if (missing != nullptr) {
            ::dlclose(library);
            return Refuse(result, Problem::MissingEntryPoint, missing);
        }
        Find(library, kDecryptName, found->decrypt);
        entryPoints = found;
        loaded.byFile.emplace(key, entryPoints);
    }
    if (needDecrypt && entryPoints->decrypt == nullptr)
        return Refuse(result, Problem::NoDecrypt, kDecryptName);
    result.entryPoints = std::move(entryPoints);
    return result;
}

std::string CipherLibrary::Describe(const LoadResult& result)
{
    switch (result.problem) {
    case Problem::None:
        return "loaded " + result.path;
    case Problem::NotAbsolute:
        return "'" + result.path + "' is not an absolute path";
    case Problem::Missing:
        return result.path + " is missing" +
               (result.detail.empty() ? "" : " (" + result.detail + ")");
    case Problem::NotRegularFile:
        return result.path + " is not a regular file";
    case Problem::WritableByOthers:
        return result.path + " (or its folder) can be changed by someone other than root or you";
    case Problem::NotLoadable:
        return result.path + " cannot be loaded: " + result.detail;
    case Problem::MissingEntryPoint:
        return result.path + " has no entry point " + result.detail;
    case Problem::NoDecrypt:
        return result.path + " has no " + result.detail + ", which a server needs";
    }
    return result.path + ": unknown problem";
}
