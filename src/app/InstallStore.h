#pragma once
// The install tool's view of the Palm Desktop store: the HotSync users and
// the databases waiting in their Install folders. Plain C++ over the install
// library (loaded at run time like the conversion does), so the command-line
// tool and the desktop window share it.

#include <cstdint>
#include <string>
#include <vector>

#include "app/InstallLib.h"

struct WaitingFile {
    std::string name;   // file name inside the Install folder
    uint64_t size = 0;  // bytes
};

class InstallStore {
public:
    // Loads the install library from libraryDir (ending in '/'); 0 or a code.
    int Open(const std::string& libraryDir);
    bool IsOpen() const { return library_.IsLoaded(); }
    const std::string& PalmDesktopDir() const { return library_.PalmDesktopDir(); }

    // The users, sorted as the main window lists them; 0 (also with no user
    // registered yet) or a code.
    int Users(std::vector<std::string>& names);
    int AddUser(const std::string& name);
    // The user's Install folder, ending in '/'; 0 or a code.
    int InstallDir(const std::string& user, std::string& dir);
    // The files waiting in the user's Install folder, sorted by name.
    int Waiting(const std::string& user, std::vector<WaitingFile>& files);
    // Takes one waiting file out of the user's Install folder.
    int Remove(const std::string& user, const std::string& fileName);

    InstallLibrary& Library() { return library_; }

private:
    InstallLibrary library_;
};

// The message for a code of the store: the texts of ReportErrorCode, and
// plain words for the codes that table does not know.
std::string InstallStoreErrorText(int code);
