#pragma once
// The handheld install library, loaded at run time from the program's folder
// and again from the Palm Desktop folder it reports. Every function is looked
// up by name before each use.

#include <string>
#include <vector>

// Codes of the loader itself; the library's own are -500 to -519.
enum InstallCodes {
    ErrInvalidLibrary = -1201,   // no PltGetPath in it
    ErrNoUsers = -1204,          // the user list is empty
    ErrLibraryNotFound = -1205,
};

// File name of the library in a folder.
constexpr const char* InstallLibraryFile = "libinstaide.so";

class InstallLibrary {
public:
    InstallLibrary() = default;
    ~InstallLibrary();
    InstallLibrary(const InstallLibrary&) = delete;
    InstallLibrary& operator=(const InstallLibrary&) = delete;

    // Loads the library from programDir (ending in '/'); 0 or a code.
    int Load(const std::string& programDir);
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }
    const std::string& PalmDesktopDir() const { return palmDesktopDir_; }

    // Fills names with the users; negative code of PltGetUserCount, or
    // ErrNoUsers; codes of single PltGetUser calls go to onUserError.
    int GetUsers(std::vector<std::string>& names, void (*onUserError)(int) = nullptr);
    // The user's directory (without a trailing '/'); 0 or a negative code.
    int GetUserDirectory(const std::string& user, std::string& dir);
    int InstallFile(const std::string& user, const std::string& path);
    void RemoveInstallFile(const std::string& user, const std::string& fileName);

private:
    void* Lookup(const char* name) const;
    void* handle_ = nullptr;
    std::string palmDesktopDir_;
};
