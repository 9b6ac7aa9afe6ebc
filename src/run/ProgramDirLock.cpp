#include "run/ProgramDirLock.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// True when gid is the private group of the user uid: the group of the
// user's own name, with no other members listed.
bool IsPrivateGroupOf(gid_t gid, uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> pwBuffer(size_t(size > 0 ? size : 16384));
    struct passwd pw {};
    struct passwd* user = nullptr;
    if (::getpwuid_r(uid, &pw, pwBuffer.data(), pwBuffer.size(), &user) != 0 || !user) return false;
    if (user->pw_gid != gid) return false;
    size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> grBuffer(size_t(size > 0 ? size : 16384));
    struct group gr {};
    struct group* group = nullptr;
    if (::getgrgid_r(gid, &gr, grBuffer.data(), grBuffer.size(), &group) != 0 || !group) return false;
    if (std::strcmp(group->gr_name, user->pw_name) != 0) return false;
    for (char** member = group->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, user->pw_name) != 0) return false;
    return true;
}

}  // namespace

ProgramDirLock::~ProgramDirLock() { Release(); }

bool ProgramDirLock::Open(const std::string& dir) {
    Release();
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd_ >= 0;
}

bool ProgramDirLock::OthersMayWrite() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return true;
    const uid_t me = ::geteuid();
    // The owner of a folder may remove any entry of it, sticky bit or not,
    // and may make it writable whatever its mode says.
    if (st.st_uid != me && st.st_uid != 0) return true;
    if (st.st_mode & S_ISVTX) return false;
    if (st.st_mode & S_IWOTH) return true;
    return (st.st_mode & S_IWGRP) && !IsPrivateGroupOf(st.st_gid, me);
}

ProgramDirLock::Attempt ProgramDirLock::TryLock() {
    if (held_) return Attempt::Taken;
    if (fd_ < 0) return Attempt::Failed;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? Attempt::Busy : Attempt::Failed;
    }
    held_ = true;
    return Attempt::Taken;
}

void ProgramDirLock::Release() {
    if (fd_ >= 0) ::close(fd_);   // closing the descriptor releases the lock
    fd_ = -1;
    held_ = false;
}

std::string WaitingForFolderText(const std::string& dir) {
    return "Waiting for another conversion in " + dir + " to finish...";
}
