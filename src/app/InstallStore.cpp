/*
 * Adapts InstallLibrary for the install tool. Open must succeed first; until then each other call
 * gets ErrInvalidLibrary from the library's lookup. Users hides failures for single users and
 * treats "no users" as an empty list. Waiting reads the Install folder straight from disk.
 */
#include "app/InstallStore.h"

#include <algorithm>
#include <filesystem>

#include "instaide/instaide.h"
#include "run/Logs.h"

int InstallStore::Open(const std::string& libraryDir) { return library_.Load(libraryDir); }

int InstallStore::Users(std::vector<std::string>& names) {
    // The empty handler drops errors for single users instead of reporting them, so names holds
    // only the users that read.
    int code = library_.GetUsers(names, [](int) {});
    // With no user registered, this gives 0 and an empty list.
    if (code == ErrNoUsers) code = 0;
    if (code == 0) SortUserNames(names);
    return code;
}

int InstallStore::AddUser(const std::string& name) { return library_.AddUser(name); }

int InstallStore::InstallDir(const std::string& user, std::string& dir) {
    std::string userDir;
    int code = library_.GetUserDirectory(user, userDir);
    if (code == 0) dir = InstallDirOf(userDir);
    return code;
}

int InstallStore::Waiting(const std::string& user, std::vector<WaitingFile>& files) {
    files.clear();
    std::string dir;
    int code = InstallDir(user, dir);
    if (code < 0) return code;
    std::error_code ec;
    // An error while listing ends the loop quietly. A missing folder still returns 0 with an empty
    // list.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;   // the library's files being written
        std::error_code sizeError;
        if (!it->is_regular_file(sizeError)) continue;
        uint64_t size = it->file_size(sizeError);
        // A file whose size cannot be read is still listed, with size 0.
        files.push_back({name, sizeError ? 0 : size});
    }
    std::sort(files.begin(), files.end(),
              [](const WaitingFile& a, const WaitingFile& b) { return a.name < b.name; });
    return 0;
}

int InstallStore::Remove(const std::string& user, const std::string& fileName) {
    return library_.RemoveInstallFile(user, fileName);
}

std::string InstallStoreErrorText(int code) {
    switch (code) {
    case PLT_ERR_FILE: return "Error: Installation Aide, the file could not be copied or removed.\n";
    // ErrNoUsers takes the text of the library's LibNoUsers code.
    case ErrNoUsers: return ErrorCodeText(LibNoUsers);
    default: return ErrorCodeText(code);
    }
}
