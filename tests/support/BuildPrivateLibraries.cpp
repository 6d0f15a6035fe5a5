// Linked into every test program and test tool: they do not live beside the terminal, so
// the bundled cipher and the TLS support are taken from the build's private library folder
// before anything asks for them.

#include "util/PrivateLibraries.h"

namespace
{
const bool g_privateLibrariesSet = [] {
    SetPrivateLibraryDir(HALVORN_TEST_PRIVATE_LIBDIR);
    return true;
}();
} // namespace
