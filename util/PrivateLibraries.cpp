/*
 * Finds the private library folder. A non-empty override set by SetPrivateLibraryDir and held
 * under a mutex in a function-local static comes first; otherwise the folder of the running
 * executable, read from /proc/self/exe, is joined with the relative path in
 * HALVORN_BIN_TO_PRIVATE_LIBDIR.
 */
#include "util/PrivateLibraries.h"

#include <climits>
#include <mutex>

#include <unistd.h>

namespace
{
struct Setting
{
    std::mutex mutex;
    std::string dir;
};

Setting& Override()
{
    static Setting setting;
    return setting;
}

std::string ProgramFolder()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the returned length bounds the string; a failed or
    // empty read gives an empty folder.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string program(path, static_cast<std::size_t>(length));
    // A path with no slash yields an empty folder, which PrivateLibraryDir then reports as empty.
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}
} // namespace

std::string PrivateLibraryDir()
{
    {
        Setting& setting = Override();
        const std::lock_guard lock(setting.mutex);
        if (!setting.dir.empty())
            return setting.dir;
    }
    const std::string folder = ProgramFolder();
    if (folder.empty())
        return {};
    // The same path from bin/ to the private folder as the installation has.
    return folder + "/" HALVORN_BIN_TO_PRIVATE_LIBDIR;
}

void SetPrivateLibraryDir(std::string dir)
{
    Setting& setting = Override();
    const std::lock_guard lock(setting.mutex);
    setting.dir = std::move(dir);
}
