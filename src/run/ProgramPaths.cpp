#include "run/ProgramPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

std::string ExecutableDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return "";
    return WithTrailingSlash(exe.parent_path().string());
}

std::string DefaultProgramDir() {
    std::string dir = ExecutableDir();
    if (!dir.empty() && ::access(dir.c_str(), W_OK | X_OK) == 0) return dir;
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    std::string home;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        home = found->pw_dir;
    if (home.empty()) return dir;
    return WithTrailingSlash(home) + ".local/share/kinloom/";
}

std::string WithTrailingSlash(const std::string& dir) {
    if (dir.empty() || dir.back() == '/') return dir;
    return dir + "/";
}

bool MakeDirectories(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::is_directory(dir, ec);
}
