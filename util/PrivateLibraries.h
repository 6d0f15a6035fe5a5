#pragma once

#include <string>

/// The folder of the libraries that come with Halvorn and are loaded only when first needed
/// (the bundled cipher, the TLS support): the private library folder of the installation
/// the running program belongs to, found from the program's own file (lib/halvorn/modules beside
/// bin/ when installed; the same layout in the build folder). Empty when the program's file
/// cannot be told.
std::string PrivateLibraryDir();

/// Makes dir the private library folder for the rest of the process (test programs, which
/// do not live where the terminal does); an empty dir goes back to the program's own.
void SetPrivateLibraryDir(std::string dir);
