#include "run/RunFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    const std::string& name = Program().WriteFaultFile;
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

// The descriptor was opened with O_NONBLOCK so that a FIFO at the name
// cannot stall the open; regular files are used in blocking mode.
bool ClearNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

std::FILE* CreateRunFile(const std::string& path, const char* mode, mode_t permissions) {
    // A stale file, or a link planted at the name, goes; a directory stays
    // and makes the exclusive creation fail.
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), AccessFlags(mode) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    if (fd < 0) return nullptr;
    ApplyWriteFault(path, fd);
    return Stream(fd, mode);
}

std::FILE* CreateScratchFile(const std::string& path) { return CreateRunFile(path, "w+b", ScratchFileMode); }

std::FILE* OpenRunFile(const std::string& path, const char* mode) {
    const int access = AccessFlags(mode);
    int fd = ::open(path.c_str(), access | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (access != O_RDONLY) ApplyWriteFault(path, fd);
    return Stream(fd, mode);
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

void FailWritesToRunFile(const std::string& fileName) { Program().WriteFaultFile = fileName; }
