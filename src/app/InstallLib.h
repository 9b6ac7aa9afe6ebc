#pragma once
// The handheld install library, loaded at run time by full path from the
// program's own installation (see ProgramPaths.h), never from a data folder.
// Every function is looked up by name before each use.

#include <string>
#include <vector>

#include "run/ProgramPaths.h"
#include "run/ResultCodes.h"


class InstallLibrary {
public:
    InstallLibrary() = default;
    ~InstallLibrary();
    InstallLibrary(const InstallLibrary&) = delete;
    InstallLibrary& operator=(const InstallLibrary&) = delete;

    // Loads the library from libraryDir (an absolute folder of the program's
    // installation, ending in '/'; InstallLibraryDir() gives it) and asks it
    // for the Palm Desktop folder. The library is never loaded from that
    // folder: it holds data, and may be shared. 0 or a code; after a code
    // nothing stays loaded.
    int Load(const std::string& libraryDir);
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }
    // The Palm Desktop folder the library reported, without a trailing '/'.
    const std::string& PalmDesktopDir() const { return palmDesktopDir_; }
    // The full path of the loaded copy.
    const std::string& LoadedPath() const { return loadedPath_; }

    // Fills names with the users in the library's order: the negative code of
    // PltGetUserCount, or ErrNoUsers when there is none. A negative result of
    // a single PltGetUser goes to onUserError (ReportErrorCode when null) and
    // the list goes on.
    int GetUsers(std::vector<std::string>& names, void (*onUserError)(int) = nullptr);
    // The user's directory (without a trailing '/'); 0 or a negative code.
    int GetUserDirectory(const std::string& user, std::string& dir);
    int InstallFile(const std::string& user, const std::string& path);
    int RemoveInstallFile(const std::string& user, const std::string& fileName);
    // Registers a user with the store (the install tool's own function).
    int AddUser(const std::string& user);

private:
    void* Lookup(const char* name) const;
    // Passes code on; for an unreadable users file, first records the
    // library's reason for its message.
    int Noted(int code);
    void* handle_ = nullptr;
    std::string palmDesktopDir_;
    std::string loadedPath_;
};

// The user list as the window's drop-down shows it: sorted alphabetically,
// without regard to case.
void SortUserNames(std::vector<std::string>& names);

// The Palm Desktop folder from the path the library reports: a path to the
// desktop program itself (its last name ends in ".exe") stands for the
// folder holding it; no trailing '/'.
std::string DesktopFolderOf(const std::string& reported);

// The install folder of a user directory: dir + "/Install/".
std::string InstallDirOf(const std::string& userDirectory);
