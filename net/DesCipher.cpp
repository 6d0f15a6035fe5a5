#include "net/DesCipher.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "util/util.h"

namespace
{
using CipherLibrary::EntryPoints;
using CipherLibrary::LoadResult;
using DesCipher::kBlockSize;

/// The module's state. Sessions are built during static initialisation (the trading
/// context is a process-wide object) and released at exit, so it is made on first use and
/// never destroyed.
struct ModuleState
{
    std::mutex mutex;
    unsigned references = 0;
    /// The last choice, and the library it loaded (null when refused or none chosen yet).
    std::optional<std::string> chosenPath;
    LoadResult load;
    /// Whether the library has been told of the sessions (references inits handed on).
    bool initialised = false;
};

ModuleState& State()
{
    static ModuleState* const state = new ModuleState;
    return *state;
}

/// Tells the loaded library of every session counted so far (once), so that it sees the
/// same balance of inits and releases as if it had been there from the start.
void HandOnSessions(ModuleState& state)
{
    if (state.initialised || !state.load.entryPoints)
        return;
    for (unsigned i = 0; i < state.references; ++i)
        state.load.entryPoints->init();
    state.initialised = true;
}

void TakeBackSessions(ModuleState& state)
{
    if (!state.initialised || !state.load.entryPoints)
        return;
    for (unsigned i = 0; i < state.references; ++i)
        state.load.entryPoints->release();
    state.initialised = false;
}

/// Chooses and loads, under the module's lock.
const LoadResult& SelectLocked(ModuleState& state, const std::string& configuredPath)
{
    if (state.chosenPath && *state.chosenPath == configuredPath && state.load.Loaded())
        return state.load;
    const std::string path = configuredPath.empty() ? CipherLibrary::BundledPath() : configuredPath;
    LoadResult load = CipherLibrary::Load(path);
    if (state.load.Loaded() && load.Loaded() && state.load.entryPoints == load.entryPoints) {
        state.chosenPath = configuredPath;
        return state.load;
    }
    TakeBackSessions(state);
    state.chosenPath = configuredPath;
    state.load = std::move(load);
    return state.load;
}

/// The library in use, the bundled one when none was chosen; null when refused.
const EntryPoints* LibraryLocked(ModuleState& state)
{
    if (!state.chosenPath)
        SelectLocked(state, {});
    return state.load.entryPoints.get();
}
} // namespace

namespace DesCipher
{
int Init()
{
    ModuleState& state = State();
    const std::lock_guard lock(state.mutex);
    ++state.references;
    if (state.initialised)
        state.load.entryPoints->init();
    return static_cast<int>(state.references);
}

void Release()
{
    ModuleState& state = State();
    const std::lock_guard lock(state.mutex);
    if (state.references == 0)
        return; // more releases than inits: nothing to hand on
    --state.references;
    if (state.initialised)
        state.load.entryPoints->release();
}

const unsigned char* Encrypt(const unsigned char* data, std::size_t len, int flags)
{
    if (data == nullptr || len == 0 || len % kBlockSize != 0)
        return nullptr;
    ModuleState& state = State();
    const std::lock_guard lock(state.mutex);
    if (state.references == 0)
        return nullptr;
    const EntryPoints* const library = LibraryLocked(state);
    if (library == nullptr)
        return nullptr;
    HandOnSessions(state);
    const unsigned char* const encrypted = library->encrypt(data, len, flags);
    // The contract wants a block of the library's own; the caller's would be wiped before
    // it is read.
    return encrypted == data ? nullptr : encrypted;
}

LoadResult Select(const std::string& configuredPath)
{
    ModuleState& state = State();
    const std::lock_guard lock(state.mutex);
    return SelectLocked(state, configuredPath);
}

bool EncryptBytes(std::string_view plain, std::string& cipherOut)
{
    if (plain.size() % kBlockSize != 0)
        return false;
    if (plain.empty()) {
        cipherOut.clear();
        return true;
    }
    ModuleState& state = State();
    const std::lock_guard lock(state.mutex);
    const EntryPoints* const library = LibraryLocked(state);
    if (library == nullptr)
        return false;
    // A session of its own for this one block, as a client would hold it.
    library->init();
    const unsigned char* const encrypted =
        library->encrypt(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), 0);
    const bool done =
        encrypted != nullptr && encrypted != reinterpret_cast<const unsigned char*>(plain.data());
    if (done)
        cipherOut.assign(reinterpret_cast<const char*>(encrypted), plain.size());
    library->release();
    return done;
}

bool DecryptWith(const EntryPoints& library, std::string_view cipher, std::string& plainOut)
{
    if (library.decrypt == nullptr || cipher.size() % kBlockSize != 0)
        return false;
    if (cipher.empty()) {
        plainOut.clear();
        return true;
    }
    std::string plain(cipher.size(), '\0');
    if (library.decrypt(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(),
                        reinterpret_cast<unsigned char*>(plain.data())) != 1) {
        SecureErase(plain);
        return false;
    }
    plainOut = std::move(plain);
    return true;
}

bool DecryptBytes(std::string_view cipher, std::string& plainOut)
{
    std::shared_ptr<const EntryPoints> library;
    {
        ModuleState& state = State();
        const std::lock_guard lock(state.mutex);
        LibraryLocked(state);
        library = state.load.entryPoints;
    }
    return library && DecryptWith(*library, cipher, plainOut);
}
} // namespace DesCipher
