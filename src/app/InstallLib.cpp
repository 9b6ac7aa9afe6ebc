/*
 * Wraps an install library loaded at run time. Load opens it by absolute path, asks PltGetPath for
 * the desktop folder and keeps both paths. Every other call resolves its function by name through
 * Lookup, which gives null when nothing is loaded, so those calls return ErrInvalidLibrary. Each
 * library result passes through Noted, which only adds a side effect for the unreadable-users-file
 * code. Load calls Unload first, so a second Load replaces the first library, and any failure
 * after dlopen leaves nothing loaded.
 */
#include "app/InstallLib.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <strings.h>

#include <algorithm>

#include "instaide/instaide.h"
#include "run/Logs.h"

// The codes the library returns, as the run names them.
static_assert(int(LibNoUsers) == PLT_ERR_NO_USERS && int(LibBadUserIndex) == PLT_ERR_BAD_INDEX &&
              int(LibBufferTooSmall) == PLT_ERR_BUFFER_TOO_SMALL && int(LibNoUsersFile) == PLT_ERR_NO_USERS_FILE_SET &&
              int(LibBadUserName) == PLT_ERR_BAD_USER && int(LibUsersFileMissing) == PLT_ERR_USERS_FILE_MISSING &&
              int(LibUsersFileUnreadable) == PLT_ERR_USERS_FILE_UNREADABLE &&
              int(LibUserNameTooLong) == PLT_ERR_USER_NAME_TOO_LONG);

std::string DesktopFolderOf(const std::string& reported) {
    std::string folder = reported;
    // A path naming the desktop program itself stands for its folder; any
    // other path is the folder, whatever its names contain.
    size_t slash = folder.find_last_of('/');
    const std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
    struct stat st {};
    bool isDirectory = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // Example: "/opt/Palm/Palm.exe", not a directory, becomes "/opt/Palm/" and then "/opt/Palm"
    // after the trim below. A bare "Palm.exe" gives "", and a directory named "x.exe" is kept
    // whole. The size check keeps a name that is only ".exe".
    if (last.size() > 4 && last.compare(last.size() - 4, 4, ".exe") == 0 && !isDirectory)
        folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

InstallLibrary::~InstallLibrary() { Unload(); }

void InstallLibrary::Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    loadedPath_.clear();
}

void* InstallLibrary::Lookup(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

// Always returns code unchanged. For LibUsersFileUnreadable it first records the USERS.DAT path
// and the library's reason for the later message.
int InstallLibrary::Noted(int code) {
    if (code != LibUsersFileUnreadable) return code;
    // The message names the reason the library gives, when it gives one.
    std::string reason;
    if (auto fn = reinterpret_cast<PltUsersFileErrorFn>(Lookup("PltUsersFileError"))) {
        char buffer[256] = "";
        int size = sizeof buffer;
        // The reason is taken only when the call returns 0; otherwise it stays empty and the
        // message goes without one. The last byte is set to '\0' in case the library filled the
        // buffer to the end.
        if (fn(buffer, &size) == 0) {
            buffer[sizeof buffer - 1] = '\0';
            reason = buffer;
        }
    }
    SetUnreadableUsersFile(palmDesktopDir_ + "/USERS.DAT", reason);
    return code;
}

int InstallLibrary::Load(const std::string& libraryDir) {
    Unload();
    palmDesktopDir_.clear();
    // Only a full path: a bare name would make the loader search
    // LD_LIBRARY_PATH and the system folders.
    if (libraryDir.empty() || libraryDir.front() != '/') return ErrLibraryNotFound;
    std::string path = libraryDir + InstallLibraryFile;
    if (path.size() > 259) return ErrLibraryNotFound;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return ErrLibraryNotFound;
    loadedPath_ = path;
    auto getPath = reinterpret_cast<PltGetPathFn>(Lookup("PltGetPath"));
    if (!getPath) {
        Unload();
        return ErrInvalidLibrary;
    }
    char buffer[260] = "";
    int size = sizeof buffer;
    // A negative code is returned as the library gave it, not through Noted, after the library is
    // unloaded.
    int code = getPath(2, buffer, &size);
    if (code < 0) {
        Unload();
        return code;
    }
    buffer[sizeof buffer - 1] = '\0';
    palmDesktopDir_ = DesktopFolderOf(buffer);
    return 0;
}

int InstallLibrary::GetUsers(std::vector<std::string>& names, void (*onUserError)(int)) {
    names.clear();
    auto count = reinterpret_cast<PltGetUserCountFn>(Lookup("PltGetUserCount"));
    if (!count) return ErrInvalidLibrary;
    // A negative count goes straight back to the caller, and a count of 0 becomes ErrNoUsers with
    // names left empty.
    int n = Noted(count());
    if (n < 0) return n;
    if (n == 0) return ErrNoUsers;
    for (int i = 0; i < n; ++i) {
        // Looked up again on each pass. If it is missing, the call returns ErrInvalidLibrary with
        // the users read so far already in names.
        auto getUser = reinterpret_cast<PltGetUserFn>(Lookup("PltGetUser"));
        if (!getUser) return ErrInvalidLibrary;
        char name[256] = "";
        int size = sizeof name;
        int r = Noted(getUser(i, name, &size));
        name[sizeof name - 1] = '\0';
        // A positive result adds the name. A result of 0 skips the user without a report, and a
        // negative one goes to the handler while the loop goes on.
        if (r > 0) names.emplace_back(name);
        else if (r < 0) (onUserError ? onUserError : ReportErrorCode)(r);
    }
    return 0;
}

int InstallLibrary::GetUserDirectory(const std::string& user, std::string& dir) {
    auto fn = reinterpret_cast<PltGetUserDirectoryFn>(Lookup("PltGetUserDirectory"));
    if (!fn) return ErrInvalidLibrary;
    char buffer[260] = "";
    int size = sizeof buffer;
    int r = Noted(fn(user.c_str(), buffer, &size));
    if (r < 0) return r;
    buffer[sizeof buffer - 1] = '\0';
    dir = buffer;
    return 0;
}

int InstallLibrary::InstallFile(const std::string& user, const std::string& path) {
    auto fn = reinterpret_cast<PltInstallFileFn>(Lookup("PltInstallFile"));
    if (!fn) return ErrInvalidLibrary;
    return Noted(fn(user.c_str(), path.c_str()));
}

int InstallLibrary::RemoveInstallFile(const std::string& user, const std::string& fileName) {
    auto fn = reinterpret_cast<PltRemoveInstallFileFn>(Lookup("PltRemoveInstallFile"));
    if (!fn) return ErrInvalidLibrary;
    return Noted(fn(user.c_str(), fileName.c_str()));
}

int InstallLibrary::AddUser(const std::string& user) {
    auto fn = reinterpret_cast<PltAddUserFn>(Lookup("PltAddUser"));
    if (!fn) return ErrInvalidLibrary;
    return Noted(fn(user.c_str()));
}

void SortUserNames(std::vector<std::string>& names) {
    // Stable, so names equal apart from case, such as "bob" and "Bob", keep the library's order.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    });
}

std::string InstallDirOf(const std::string& userDirectory) { return userDirectory + "/Install/"; }
