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
// relative counts as unset: ~/.local/share, the home being $HOME when it is
// an absolute path, else the password database's entry). Only this library
// reads KINLOOM_PALM_DESKTOP.
// Reading functions never create anything. A users file that exists but
// cannot be read is an error of its own, and nothing writes over it. The
// store is its user's alone: new folders 0700, the files it writes 0600.
#include "instaide/instaide.h"

#include "run/XdgDirs.h"

#include <fcntl.h>
#include <sys/file.h>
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

bool EqualsIgnoringCase(const std::string& a, const char* b, size_t n) {
    if (a.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != b[i]) return false;
    }
    return true;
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

// The names the folder's own files use: the users file, and the temporary
// copies it is written through (".USERS.DAT.XXXXXX"). A user's directory of
// that name would stand in their way. Compared without regard to case, for a
// store on a file system that ignores it.
bool ReservedName(const std::string& name) {
    const size_t n = std::strlen(UsersFile);
    if (name.size() == n && EqualsIgnoringCase(name, "USERS.DAT", n)) return true;
    return name.size() > n && name[0] == '.' && EqualsIgnoringCase(name.substr(1), "USERS.DAT", n);
}

// The user's directory as PltGetUserDirectory reports it.
std::string UserDirectoryOf(const std::string& folder, const std::string& user) { return folder + "/" + user; }

// Whether the user's Install folder fits the callers' path buffer, its
// terminating zero included.
bool FitsPathBuffer(const std::string& folder, const std::string& user) {
    return UserDirectoryOf(folder, user).size() + 1 + std::strlen(InstallFolder) + 1 <= PLT_PATH_BUFFER;
}

// A name that can be registered in folder and used there.
bool UsableUserName(const std::string& folder, const std::string& name) {
    return ValidUserName(name.c_str()) && !ReservedName(name) && FitsPathBuffer(folder, name);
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

// Creates the folder and its missing parents for this user alone; folders
// that exist keep their permissions.
bool MakeDirs(const std::string& path) {
    if (path.empty() || IsDirectory(path)) return !path.empty();
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(path.substr(0, slash))) return false;
    return ::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && IsDirectory(path));
}

// What tells one state of the users file from another. The change time is
// part of it: a rewrite of the same size can restore the modification time,
// but whatever writes the file moves its change time.
struct UsersFileKey {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};

    static UsersFileKey Of(const struct stat& st) {
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    static bool Same(const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
    bool operator==(const UsersFileKey& o) const {
        return device == o.device && inode == o.inode && size == o.size && Same(modified, o.modified) &&
               Same(changed, o.changed);
    }
};

// The users file as last parsed. Listing the users asks for the count and
// then for every name, one call each: without the cache every call would
// parse the whole file again. A file replaced, grown, shrunk or written
// since (another modification or change time) is parsed anew.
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

// Why the users file could not be read, for PltUsersFileError. A plain
// array: a thread-local object with a destructor would keep the library
// loaded after dlclose.
thread_local char usersFileError[256];

enum class UsersRead { Ok, Missing, Unreadable };

UsersRead Unreadable(const char* reason) {
    std::snprintf(usersFileError, sizeof usersFileError, "%s", reason);
    return UsersRead::Unreadable;
}

// Reads the whole users file. Missing only when nothing at all stands at its
// name; a file that exists but cannot be read (no permission, a directory, a
// link to nowhere, a read error) is Unreadable, never taken for an empty
// list. st receives the state of the file that was read.
UsersRead ReadUsersFile(const std::string& path, std::string& text, struct stat& st) {
    text.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        struct stat link;
        if (error == ENOENT && ::lstat(path.c_str(), &link) != 0 && errno == ENOENT) return UsersRead::Missing;
        return Unreadable(std::strerror(error));
    }
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return Unreadable(std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Unreadable(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return Unreadable(std::strerror(error));
        }
        if (n == 0) break;
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    return UsersRead::Ok;
}

// The users the text of the users file registers, in its order: the lines
// whose name the folder can use. Other lines are kept in the file but not
// listed.
std::vector<std::string> ParseUsers(const std::string& folder, const std::string& text) {
    std::vector<std::string> users;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(start, end - start);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (UsableUserName(folder, name)) users.push_back(name);
        start = end + 1;
    }
    return users;
}

// The path of the users file in folder.
std::string UsersPath(const std::string& folder) { return folder + "/" + UsersFile; }

// Calls use(folder, users) with the registered users and returns its
// result, or returns -503 / -519 / -521 without calling it. Holds usersLock.
template <class Use>
int WithUsers(Use&& use) {
    std::string folder = DesktopFolder();
    if (folder.empty()) return PLT_ERR_NO_USERS_FILE_SET;
    const std::string path = UsersPath(folder);
    std::lock_guard<std::mutex> lock(usersLock);
    UsersCache& cache = Cache();
    struct stat st {};
    const bool cached = ::stat(path.c_str(), &st) == 0 && cache.valid && cache.path == path &&
                        cache.key == UsersFileKey::Of(st);
    if (!cached) {
        cache.valid = false;
        std::string text;
        switch (ReadUsersFile(path, text, st)) {
        case UsersRead::Missing: return PLT_ERR_USERS_FILE_MISSING;
        case UsersRead::Unreadable: return PLT_ERR_USERS_FILE_UNREADABLE;
        case UsersRead::Ok: break;
        }
        // Keyed on the file that was read, also when it was replaced meanwhile.
        cache.users = ParseUsers(folder, text);
        cache.path = path;
        cache.key = UsersFileKey::Of(st);
        cache.valid = true;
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
                dir = UserDirectoryOf(folder, u);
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

// Copies in to out from their start: copy_file_range (no copying through
// this process, and shared blocks where the file system allows), read and
// write where the kernel cannot. Writeback of every 8 MB copied is started
// at once, so that the final fsync has little left to wait for.
bool CopyContents(int in, int out) {
    constexpr size_t Step = size_t(8) << 20;
    off_t copied = 0, started = 0;
    bool inKernel = true;
    std::vector<char> buf;
    for (;;) {
        ssize_t r;
        if (inKernel) {
            r = ::copy_file_range(in, nullptr, out, nullptr, Step, 0);
            if (r < 0 && copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            buf.resize(65536);
            r = ::read(in, buf.data(), buf.size());
            if (r > 0 && !WriteAll(out, buf.data(), size_t(r))) return false;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r == 0;
        copied += r;
        if (copied - started >= off_t(Step)) {
            ::sync_file_range(out, started, copied - started, SYNC_FILE_RANGE_WRITE);
            started = copied;
        }
    }
}

// Copies source to dir/name through a temporary file in dir and a rename, so
// the name never shows a half-written file. The copy is the user's alone.
int CopyInto(const std::string& source, const std::string& dir, const std::string& name) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return PLT_ERR_FILE;
    std::string temp = dir + "/." + name + ".XXXXXX";
    int out = ::mkstemp(temp.data());
    if (out < 0) {
        ::close(in);
        return PLT_ERR_FILE;
    }
    const bool ok = CopyContents(in, out);
    ::close(in);
    bool done = ok && ::fchmod(out, 0600) == 0 && ::fsync(out) == 0;
    done = ::close(out) == 0 && done;
    std::string target = dir + "/" + name;
    if (done && ::rename(temp.c_str(), target.c_str()) == 0) return 0;
    ::unlink(temp.c_str());
    return PLT_ERR_FILE;
}

// Replaces the users file with text, through a temporary file and a rename.
int WriteUsers(const std::string& folder, const std::string& text) {
    std::string temp = folder + "/." + UsersFile + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return PLT_ERR_FILE;
    bool ok = WriteAll(fd, text.data(), text.size()) && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), UsersPath(folder).c_str()) == 0) return 0;
    ::unlink(temp.c_str());
    return PLT_ERR_FILE;
}

// An exclusive lock on the folder while the users file is read, changed and
// written back, so that two programs adding users at once do not drop one.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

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
    if (!ValidUserName(user) || ReservedName(user)) return PLT_ERR_BAD_USER;
    std::string folder = DesktopFolder();
    if (folder.empty()) return PLT_ERR_NO_USERS_FILE_SET;
    if (!FitsPathBuffer(folder, user)) return PLT_ERR_USER_NAME_TOO_LONG;
    if (!MakeDirs(folder)) return PLT_ERR_FILE;
    FolderLock folderLock(folder);
    std::lock_guard<std::mutex> lock(usersLock);
    // The file as it is now, not as cached: the new line is added to its
    // text, so every other line stays as it was, byte for byte, also the
    // ones this library does not list.
    std::string text;
    struct stat st {};
    if (ReadUsersFile(UsersPath(folder), text, st) == UsersRead::Unreadable) return PLT_ERR_USERS_FILE_UNREADABLE;
    bool known = false;
    for (const std::string& u : ParseUsers(folder, text)) known = known || u == user;
    if (!known) {
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += user;
        text += '\n';
        int code = WriteUsers(folder, text);
        if (code < 0) return code;
    }
    return MakeDirs(folder + "/" + user + "/" + InstallFolder) ? 0 : PLT_ERR_FILE;
}

int PltUsersFileError(char* buffer, int* size) { return CopyOut(usersFileError, buffer, size); }

}  // extern "C"
