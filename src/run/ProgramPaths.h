#pragma once
// Where the program lives and where it keeps its working files.
//
// A program runs either from its build tree or from an installation; the
// install library tells the two apart. In the build tree the library lies
// beside the program, and the program keeps its run log, data-warning log,
// preferences and temporary files there too (in its own folder when that is
// writable). An installed program finds the library in its package's library
// folder, <prefix>/<libdir>/kinloom/ (the libdir fixed when the build was
// configured), and keeps its files in $XDG_STATE_HOME/kinloom/; it never
// writes beside itself.

#include <string>

#include "run/XdgDirs.h"

// File name of the install library in its folder.
constexpr const char* InstallLibraryFile = "libinstaide.so";

// The folder of the running program file, ending in '/' ("" when unknown).
std::string ExecutableDir();

enum class ProgramLayout {
    BuildTree,   // the install library beside the program
    Installed,   // the install library in the package's library folder
    Unknown,     // no install library where either layout keeps it
};
// The layout of a program whose folder is exeDir (ending in '/').
ProgramLayout LayoutOf(const std::string& exeDir);
// The folder to load the install library from for a program in exeDir,
// ending in '/': exeDir itself in the build tree, the package's library
// folder in an installation, "" when there is none.
std::string InstallLibraryDirOf(const std::string& exeDir);
// The same for the running program.
std::string InstallLibraryDir();

// $XDG_STATE_HOME/kinloom/ (default ~/.local/state/kinloom/), ending in '/';
// "" when there is no home.
std::string StateDir();

// The folder of Logfile.txt, ErrLog.txt, Prefs.dat and the temporary files:
// in the build tree the program's folder when it is writable, otherwise
// StateDir() (not created here). Ends in '/'; "" when there is none.
std::string DefaultProgramDir();
// dir with exactly one trailing '/' added when it has none.
std::string WithTrailingSlash(const std::string& dir);
// Creates dir and its missing parents (mode 0700: they hold the user's
// data); true when it exists afterwards.
bool MakeDirectories(const std::string& dir);
