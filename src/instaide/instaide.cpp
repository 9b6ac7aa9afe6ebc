// The handheld install library: a small store of HotSync users and the
// databases waiting for their next HotSync.
//
// Layout of the Palm Desktop folder:
//   USERS.DAT            one registered user name per line, in the order added
//   <user>/              the user's directory
//   <user>/Install/      files queued for the user's next HotSync
//
// The folder is the one named by the environment variable KINLOOM_PALM_DESKTOP
// or, without it, $XDG_DATA_HOME/kinloom/PalmDesktop (XDG_DATA_HOME empty or
// relative counts as unset: ~/.local/share, the home being $HOME, else the
// password database's entry). Only this library reads KINLOOM_PALM_DESKTOP.
// Reading functions never create anything.
#include "instaide/instaide.h"

#include "run/XdgDirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* UsersFile = "USERS.DAT";
constexpr const char* InstallFolder = "Install";
constexpr size_t MaxUserName = 255;

// The Palm Desktop folder without a trailing '/'; "" when none can be found.
std::string DesktopFolder() {
    const char* env = std::getenv(PLT_DESKTOP_ENV);
    std::string dir;
    if (env && *env) {
        dir = env;
    } else {
        const std::string data = XdgBaseDir("XDG_DATA_HOME", ".local/share");
        if (data.empty()) return "";
        dir = (data == "/" ? "" : data) + "/kinloom/PalmDesktop";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// A name that stays one directory level below the folder and one line of
// the users file.
bool ValidUserName(const char* user) {
    if (!user) return false;
    size_t n = std::strlen(user);
    if (n == 0 || n > MaxUserName) return false;
    if (std::strcmp(user, ".") == 0 || std::strcmp(user, "..") == 0) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(user); *p; ++p)
        if (*p == '/' || *p == '\\' || *p < 0x20 || *p == 0x7f) return false;
    return true;
}

// A plain file name inside the Install folder.
bool ValidFileName(const char* name) {
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strchr(name, '/') == nullptr && std::strlen(name) < 256;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirs(const std::string& path) {
    if (path.empty() || IsDirectory(path)) return !path.empty();
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(path.substr(0, slash))) return false;
    return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && IsDirectory(path));
}

// What tells one state of the users file from another.
struct UsersFileKey {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};

    static UsersFileKey Of(const struct stat& st) {
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    }
    bool operator==(const UsersFileKey& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// The users file as last parsed. Listing the users asks for the count and
// then for every name, one call each: without the cache every call would
// parse the whole file again. A file replaced, grown, shrunk or rewritten
// since (another modification time) is parsed anew.
struct UsersCache {
    bool valid = false;
    std::string path;
    UsersFileKey key;
    std::vector<std::string> users;
};

std::mutex usersLock;

UsersCache& Cache() {
    static UsersCache cache;
    return cache;
}

// Parses the users file at path into cache; false when it cannot be opened.
bool ParseUsers(const std::string& path, UsersCache& cache) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    std::FILE* in = ::fdopen(fd, "r");
    if (!in) {
        ::close(fd);
        return false;
    }
    cache.valid = false;
    cache.users.clear();
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t n;
    while ((n = ::getline(&line, &capacity, in)) >= 0) {
        std::string name(line, size_t(n));
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (ValidUserName(name.c_str())) cache.users.push_back(name);
    }
    std::free(line);
    // Keyed on the file that was read, also when it was replaced meanwhile.
    cache.valid = !std::ferror(in);
    std::fclose(in);
    cache.path = path;
    cache.key = UsersFileKey::Of(st);
    return true;
}

// Calls use(folder, users) with the registered users and returns 0, or
// returns -503 / -519 without calling it.
template <class Use>
int WithUsers(Use&& use) {
    std::string folder = DesktopFolder();
    if (folder.empty()) return PLT_ERR_NO_USERS_FILE_SET;
    const std::string path = folder + "/" + UsersFile;
    std::lock_guard<std::mutex> lock(usersLock);
    UsersCache& cache = Cache();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return PLT_ERR_USERS_FILE_MISSING;
    if (!cache.valid || cache.path != path || !(cache.key == UsersFileKey::Of(st))) {
        if (!ParseUsers(path, cache)) return PLT_ERR_USERS_FILE_MISSING;
    }
    return use(folder, static_cast<const std::vector<std::string>&>(cache.users));
}

// The directory of a registered user, or a code.
int UserDirectory(const char* user, std::string& dir) {
    if (!ValidUserName(user)) return PLT_ERR_BAD_USER;
    return WithUsers([&](const std::string& folder, const std::vector<std::string>& users) {
        if (users.empty()) return int(PLT_ERR_NO_USERS);
        for (const std::string& u : users)
            if (u == user) {
                dir = folder + "/" + u;
                return 0;
            }
        return int(PLT_ERR_BAD_USER);
    });
}

int CopyOut(const std::string& text, char* buffer, int* size) {
    if (!buffer || !size) return PLT_ERR_BUFFER_TOO_SMALL;
    int needed = static_cast<int>(text.size()) + 1;
    if (*size < needed) {
        *size = needed;
        return PLT_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = needed;
    return 0;
}

bool WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Copies source to dir/name through a temporary file in dir and a rename, so
// the name never shows a half-written file.
int CopyInto(const std::string& source, const std::string& dir, const std::string& name) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return PLT_ERR_FILE;
    std::string temp = dir + "/." + name + ".XXXXXX";
    int out = ::mkstemp(temp.data());
    if (out < 0) {
        ::close(in);
        return PLT_ERR_FILE;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        if (!WriteAll(out, buf, size_t(r))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    ok = ok && ::fchmod(out, 0644) == 0 && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    std::string target = dir + "/" + name;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return 0;
    ::unlink(temp.c_str());
    return PLT_ERR_FILE;
}

int WriteUsers(const std::string& folder, const std::vector<std::string>& users) {
    std::string text;
    for (const std::string& u : users) text += u + "\n";
    std::string temp = folder + "/." + UsersFile + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return PLT_ERR_FILE;
    bool ok = WriteAll(fd, text.data(), text.size()) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), (folder + "/" + UsersFile).c_str()) == 0) return 0;
    ::unlink(temp.c_str());
    return PLT_ERR_FILE;
}

}  // namespace

extern "C" {

int PltGetPath(int kind, char* buffer, int* size) {
    if (kind != 2) return PLT_ERR_NO_USERS_FILE_SET;
    std::string folder = DesktopFolder();
    if (folder.empty()) return PLT_ERR_NO_USERS_FILE_SET;
    return CopyOut(folder, buffer, size);
}

int PltGetUserCount(void) {
    int count = 0;
    int code = WithUsers([&](const std::string&, const std::vector<std::string>& users) {
        count = static_cast<int>(users.size());
        return 0;
    });
    return code < 0 ? code : count;
}

int PltGetUser(int index, char* buffer, int* size) {
    return WithUsers([&](const std::string&, const std::vector<std::string>& users) {
        if (users.empty()) return int(PLT_ERR_NO_USERS);
        if (index < 0 || static_cast<size_t>(index) >= users.size()) return int(PLT_ERR_BAD_INDEX);
        const std::string& name = users[size_t(index)];
        int code = CopyOut(name, buffer, size);
        return code < 0 ? code : static_cast<int>(name.size());
    });
}

int PltGetUserDirectory(const char* user, char* buffer, int* size) {
    std::string dir;
    int code = UserDirectory(user, dir);
    return code < 0 ? code : CopyOut(dir, buffer, size);
}

int PltInstallFile(const char* user, const char* path) {
    std::string dir;
    int code = UserDirectory(user, dir);
    if (code < 0) return code;
    if (!path || !*path) return PLT_ERR_FILE;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (!ValidFileName(name)) return PLT_ERR_FILE;
    std::string install = dir + "/" + InstallFolder;
    if (!MakeDirs(install)) return PLT_ERR_FILE;
    return CopyInto(path, install, name);
}

int PltRemoveInstallFile(const char* user, const char* fileName) {
    std::string dir;
    int code = UserDirectory(user, dir);
    if (code < 0) return code;
    if (!ValidFileName(fileName)) return PLT_ERR_FILE;
    std::string path = dir + "/" + InstallFolder + "/" + fileName;
    return ::unlink(path.c_str()) == 0 ? 0 : PLT_ERR_FILE;
}

int PltAddUser(const char* user) {
    if (!ValidUserName(user)) return PLT_ERR_BAD_USER;
    std::string folder = DesktopFolder();
    if (folder.empty()) return PLT_ERR_NO_USERS_FILE_SET;
    std::vector<std::string> users;
    WithUsers([&](const std::string&, const std::vector<std::string>& known) {
        users = known;
        return 0;
    });
    if (!MakeDirs(folder)) return PLT_ERR_FILE;
    bool known = false;
    for (const std::string& u : users) known = known || u == user;
    if (!known) {
        users.emplace_back(user);
        int code = WriteUsers(folder, users);
        if (code < 0) return code;
    }
    return MakeDirs(folder + "/" + user + "/" + InstallFolder) ? 0 : PLT_ERR_FILE;
}

}  // extern "C"
