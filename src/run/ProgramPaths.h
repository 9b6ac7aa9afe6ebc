#pragma once
// Where the program lives and where it keeps its working files.

#include <string>

// The folder of the running program file, ending in '/' ("" when unknown).
std::string ExecutableDir();
// The program's folder when it is writable, else ~/.local/share/kinloom/
// (not created here). Ends in '/'.
std::string DefaultProgramDir();
// dir with exactly one trailing '/' added when it has none.
std::string WithTrailingSlash(const std::string& dir);
// Creates dir and its parents; true when it exists afterwards.
bool MakeDirectories(const std::string& dir);
