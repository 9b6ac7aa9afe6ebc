#include "app/DatabaseInstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>

#include "run/RunFiles.h"

namespace {

// The permissions of the database kept at the chosen path.
constexpr mode_t KeptDatabaseMode = 0644;
// The copy starts the writeback of every this many bytes it has written, so
// that the final sync has little left to wait for.
constexpr size_t WritebackStep = size_t(8) << 20;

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

// Copies the file open at in into out, both from their start: in the kernel
// where it can, through a buffer where it cannot (other file systems on an
// older kernel).
bool CopyAll(int in, int out) {
    off_t done = 0, flushed = 0;
    bool kernel = true;
    std::unique_ptr<char[]> buffer;
    constexpr size_t BufferSize = size_t(1) << 16;
    for (;;) {
        ssize_t n;
        if (kernel) {
            n = ::copy_file_range(in, nullptr, out, nullptr, WritebackStep, 0);
            if (n < 0 && done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel = false;
                continue;
            }
        } else {
            if (!buffer) buffer.reset(new char[BufferSize]);
            n = ::read(in, buffer.get(), BufferSize);
            if (n > 0 && !WriteAll(out, buffer.get(), size_t(n))) return false;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        done += n;
        if (size_t(done - flushed) >= WritebackStep) {
            ::sync_file_range(out, flushed, done - flushed, SYNC_FILE_RANGE_WRITE);
            flushed = done;
        }
    }
}

// A name beside target for the new file: target + "." + six letters.
std::string TemporaryName(const std::string& target, std::mt19937& random) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = target + ".";
    for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
    return name;
}

// Links the file open at fd under a new temporary name beside target: its
// name, or "" when it cannot (another file system, no /proc).
std::string LinkBeside(int fd, const std::string& target) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TemporaryName(target, random);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return temp;
        if (errno != EEXIST) return "";
    }
    return "";
}

// Gives the new file its permissions and puts it on disk.
bool Sync(int fd) { return ::fchmod(fd, KeptDatabaseMode) == 0 && ::fsync(fd) == 0; }

}  // namespace

bool PlaceDatabaseAtomically(const std::string& source, const std::string& target) {
    // Opened as the run's own file: never a file put in its place.
    std::FILE* in = OpenRunFile(source, "rb");
    if (!in) return false;
    const int fd = fileno(in);
    bool ok;
    std::string temp = LinkBeside(fd, target);
    if (!temp.empty()) {
        ok = Sync(fd);
    } else {
        temp = target + ".XXXXXX";
        const int out = ::mkstemp(temp.data());
        if (out < 0) {
            std::fclose(in);
            return false;
        }
        ok = CopyAll(fd, out) && Sync(out);
        ok = ::close(out) == 0 && ok;
    }
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    std::fclose(in);
    return ok;
}

bool PlacesByLink(const std::string& programDir, const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    struct stat a {}, b {};
    return ::stat(programDir.c_str(), &a) == 0 && ::stat(folder.c_str(), &b) == 0 && a.st_dev == b.st_dev;
}
