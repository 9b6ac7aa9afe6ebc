#include "run/RunFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "run/Helpers.h"
#include "run/Logs.h"
#include "run/ProgramState.h"

namespace {

// O_RDONLY, O_WRONLY or O_RDWR for an fopen mode; "b" makes no difference.
int AccessFlags(const char* mode) {
    bool update = std::strchr(mode, '+') != nullptr;
    if (update) return O_RDWR;
    return mode[0] == 'r' ? O_RDONLY : O_WRONLY;
}

// Points a descriptor opened for writing at /dev/full when the tests asked
// for write failures on this file. The file itself stays where it is.
void ApplyWriteFault(const std::string& path, int fd) {
    const std::string& name = Program().writeFaultFile;
    if (name.empty()) return;
    size_t slash = path.find_last_of('/');
    if (path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, name) != 0) return;
    int full = ::open("/dev/full", O_RDWR | O_CLOEXEC);
    if (full < 0) return;
    ::dup3(full, fd, O_CLOEXEC);
    ::close(full);
}

// Closes fd keeping the errno of the failure that made the caller give up.
std::FILE* Abandon(int fd, int error) {
    ::close(fd);
    errno = error;
    return nullptr;
}

std::FILE* Stream(int fd, const char* mode) {
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) return Abandon(fd, errno);
    return f;
}

using FileIdentity = ProgramState::FileIdentity;

FileIdentity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_uid}; }

// Notes the file behind fd as the one the run made at path.
void Remember(const std::string& path, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    ProgramState& program = Program();
    std::lock_guard<std::mutex> lock(program.runFilesMutex);
    program.runFiles[path] = IdentityOf(st);
}

// The file the run made at path, if it made one.
std::optional<FileIdentity> Made(const std::string& path) {
    ProgramState& program = Program();
    std::lock_guard<std::mutex> lock(program.runFilesMutex);
    auto it = program.runFiles.find(path);
    if (it == program.runFiles.end()) return std::nullopt;
    return it->second;
}

void ReportReplaced(const std::string& path) {
    const std::string text = ReplacedRunFileText(path);
    CurrentView().ShowMessage(text, "OpenRunFile", MessageIcon::Error);
    AddLogEntry(text);
}

// Whether the open file st, found at path, may be read as the run's file:
// the very file the run made there, or, where it made none, a file of this
// user that is no pipe or device. A replaced file is reported.
bool Trusted(const std::string& path, const struct stat& st) {
    if (const std::optional<FileIdentity> made = Made(path)) {
        if (*made == IdentityOf(st)) return true;
        ReportReplaced(path);
        errno = ESTALE;
        return false;
    }
    // A pipe or a device could stall or feed the run; a directory fails at
    // its first read.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        errno = EPERM;
        return false;
    }
    return true;
}

}  // namespace

// The descriptor was opened with O_NONBLOCK so that a FIFO at the name
// cannot stall the open; regular files are used in blocking mode.
bool ClearNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

std::string ReplacedRunFileText(const std::string& path) {
    return FormatText("Fatal Error: %s is not the file this conversion wrote; another program replaced it.    \n",
                      path);
}

std::FILE* CreateRunFile(const std::string& path, const char* mode, mode_t permissions) {
    // A stale file, or a link planted at the name, goes; a directory stays
    // and makes the exclusive creation fail.
    ::unlink(path.c_str());
    return CreateNewRunFile(path, mode, permissions);
}

std::FILE* CreateNewRunFile(const std::string& path, const char* mode, mode_t permissions) {
    int fd = ::open(path.c_str(), AccessFlags(mode) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    if (fd < 0) return nullptr;
    Remember(path, fd);
    ApplyWriteFault(path, fd);
    return Stream(fd, mode);
}

std::FILE* CreateScratchFile(const std::string& path) { return CreateRunFile(path, "w+b", ScratchFileMode); }

std::FILE* OpenRunFile(const std::string& path, const char* mode) {
    const int access = AccessFlags(mode);
    // Not blocking, so that a FIFO put at the name cannot stall the open.
    int fd = ::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A link where the run made a file: the file was replaced.
        const int error = errno;
        if (error == ELOOP && Made(path)) ReportReplaced(path);
        errno = error;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Abandon(fd, errno);
    if (!Trusted(path, st)) return Abandon(fd, errno);
    if (!ClearNonBlocking(fd)) return Abandon(fd, errno);
    if (access != O_RDONLY) ApplyWriteFault(path, fd);
    return Stream(fd, mode);
}

std::FILE* OpenInputFile(const std::string& path) {
    if (Made(path)) return OpenRunFile(path, "rb");
    return std::fopen(path.c_str(), "rb");
}

int RenameRunFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return -1;
    ProgramState& program = Program();
    std::lock_guard<std::mutex> lock(program.runFilesMutex);
    auto it = program.runFiles.find(from);
    if (it == program.runFiles.end()) {
        program.runFiles.erase(to);
    } else {
        program.runFiles[to] = it->second;
        program.runFiles.erase(from);
    }
    return 0;
}

bool CheckRunFile(const std::string& path) {
    const std::optional<FileIdentity> made = Made(path);
    if (!made) return true;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && *made == IdentityOf(st)) return true;
    ReportReplaced(path);
    return false;
}

std::FILE* OpenAppendLog(const std::string& path, long emptyAbove) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    KeptFileMode);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Abandon(fd, errno);
    if (!S_ISREG(st.st_mode)) return Abandon(fd, EINVAL);
    if (st.st_uid != ::geteuid()) return Abandon(fd, EPERM);
    if (!ClearNonBlocking(fd)) return Abandon(fd, errno);
    if (emptyAbove >= 0 && st.st_size > emptyAbove && ::ftruncate(fd, 0) != 0) return Abandon(fd, errno);
    ApplyWriteFault(path, fd);
    return Stream(fd, "a");
}

void FailWritesToRunFile(const std::string& fileName) { Program().writeFaultFile = fileName; }
