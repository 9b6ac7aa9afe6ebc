/*
 * Wraps a shared library opened with dlopen. Load opens it from the program folder, asks its
 * PltGetPath for a folder, and switches to the copy in that folder when it opens. The other calls
 * resolve their function with dlsym at the moment of use and return the library's own result
 * codes. The int-returning calls give ErrInvalidLibrary when no handle is held or the symbol is
 * absent.
 */
#include "run/InstallLib.h"

#include <dlfcn.h>

#include "instaide/instaide.h"

InstallLibrary::~InstallLibrary() { Unload(); }

void InstallLibrary::Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

void* InstallLibrary::Lookup(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

int InstallLibrary::Load(const std::string& programDir) {
    // Drops any earlier handle first, so calling Load again does not leak it.
    Unload();
    std::string path = programDir + InstallLibraryFile;
    // A path over 259 characters is refused as not found without calling dlopen.
    if (path.size() > 259) return ErrLibraryNotFound;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return ErrLibraryNotFound;
    auto getPath = reinterpret_cast<PltGetPathFn>(Lookup("PltGetPath"));
    if (!getPath) return ErrInvalidLibrary;
    char buffer[260] = "";
    int size = sizeof buffer;
    // size goes in and out with the buffer's 260 bytes. A negative result is returned as it
    // stands, and the first copy stays loaded.
    int code = getPath(2, buffer, &size);
    if (code < 0) return code;
    palmDesktopDir_ = buffer;
    // One trailing '/' is stripped so the join below does not double it.
    if (!palmDesktopDir_.empty() && palmDesktopDir_.back() == '/') palmDesktopDir_.pop_back();

    // Prefer the copy that lives in the Palm Desktop folder itself.
    std::string second = palmDesktopDir_ + "/" + InstallLibraryFile;
    // If the second copy does not open, the first stays in use; Load still returns 0.
    if (second != path) {
        if (void* other = dlopen(second.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            dlclose(handle_);
            handle_ = other;
        }
    }
    return 0;
}

int InstallLibrary::GetUsers(std::vector<std::string>& names, void (*onUserError)(int)) {
    names.clear();
    auto count = reinterpret_cast<PltGetUserCountFn>(Lookup("PltGetUserCount"));
    if (!count) return ErrInvalidLibrary;
    int n = count();
    if (n < 0) return n;
    if (n == 0) return ErrNoUsers;
    for (int i = 0; i < n; ++i) {
        auto getUser = reinterpret_cast<PltGetUserFn>(Lookup("PltGetUser"));
        if (!getUser) return ErrInvalidLibrary;
        char name[256] = "";
        int size = sizeof name;
        int r = getUser(i, name, &size);
        // A positive result adds the name and a zero result skips the user silently. A negative
        // one goes to onUserError when given, and the loop goes on with the next index.
        if (r > 0) names.emplace_back(name);
        else if (r < 0 && onUserError) onUserError(r);
    }
    return 0;
}

int InstallLibrary::GetUserDirectory(const std::string& user, std::string& dir) {
    auto fn = reinterpret_cast<PltGetUserDirectoryFn>(Lookup("PltGetUserDirectory"));
    if (!fn) return ErrInvalidLibrary;
    char buffer[260] = "";
    int size = sizeof buffer;
    int r = fn(user.c_str(), buffer, &size);
    if (r < 0) return r;
    dir = buffer;
    return 0;
}

int InstallLibrary::InstallFile(const std::string& user, const std::string& path) {
    auto fn = reinterpret_cast<PltInstallFileFn>(Lookup("PltInstallFile"));
    if (!fn) return ErrInvalidLibrary;
    return fn(user.c_str(), path.c_str());
}

void InstallLibrary::RemoveInstallFile(const std::string& user, const std::string& fileName) {
    auto fn = reinterpret_cast<PltRemoveInstallFileFn>(Lookup("PltRemoveInstallFile"));
    if (fn) fn(user.c_str(), fileName.c_str());
}
