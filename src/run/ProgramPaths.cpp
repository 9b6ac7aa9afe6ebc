/*
 * Finds the folder of the running program through /proc/self/exe and tells a build tree from an
 * installation by where the install library file lies. From that layout it derives the library
 * folder and the working folder. LayoutOf looks beside the program first, so a folder holding the
 * library itself counts as a build tree even when an installed copy also exists. Every folder
 * returned ends in '/', or is "" when it cannot be found.
 */
#include "run/ProgramPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

// KINLOOM_INSTALLED_LIBRARY_DIR: the package's library folder relative to
// the installed programs' folder, e.g. "../lib/x86_64-linux-gnu/kinloom/".
#include "run/InstallLayout.h"
#include "run/Helpers.h"

namespace {

std::string InstalledLibraryDir(const std::string& exeDir) {
    // lexically_normal folds the ".." of the relative part without touching the disk, so
    // "/usr/bin/" plus "../lib/kinloom/" gives "/usr/lib/kinloom/".
    std::filesystem::path dir = std::filesystem::path(exeDir) / KINLOOM_INSTALLED_LIBRARY_DIR;
    return WithTrailingSlash(dir.lexically_normal().string());
}

}  // namespace

std::string ExecutableDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return "";
    return WithTrailingSlash(exe.parent_path().string());
}

ProgramLayout LayoutOf(const std::string& exeDir) {
    // An empty or relative folder is Unknown at once, with no file checked.
    if (exeDir.empty() || exeDir.front() != '/') return ProgramLayout::Unknown;
    if (IsRegularFile(exeDir + InstallLibraryFile)) return ProgramLayout::BuildTree;
    if (IsRegularFile(InstalledLibraryDir(exeDir) + InstallLibraryFile)) return ProgramLayout::Installed;
    return ProgramLayout::Unknown;
}

std::string InstallLibraryDirOf(const std::string& exeDir) {
    switch (LayoutOf(exeDir)) {
    case ProgramLayout::BuildTree: return exeDir;
    case ProgramLayout::Installed: return InstalledLibraryDir(exeDir);
    case ProgramLayout::Unknown: break;
    }
    return "";
}

std::string InstallLibraryDir() { return InstallLibraryDirOf(ExecutableDir()); }

std::string StateDir() {
    const std::string base = XdgBaseDir("XDG_STATE_HOME", ".local/state");
    return base.empty() ? "" : WithTrailingSlash(base) + "kinloom/";
}

std::string DefaultProgramDir() {
    const std::string dir = ExecutableDir();
    // Write and search permission are both needed to create files in the folder; without them the
    // program falls back to the state folder.
    if (LayoutOf(dir) == ProgramLayout::BuildTree && ::access(dir.c_str(), W_OK | X_OK) == 0) return dir;
    return StateDir();
}

std::string WithTrailingSlash(const std::string& dir) {
    if (dir.empty() || dir.back() == '/') return dir;
    return dir + "/";
}

bool MakeDirectories(const std::string& dir) {
    if (dir.empty()) return false;
    std::string path;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts past pos, so each pass takes the next prefix: "/a/b/" gives "/a",
        // "/a/b", then "/a/b/" itself, which mkdir reports as existing.
        size_t slash = dir.find('/', pos + 1);
        path = dir.substr(0, slash);
        pos = slash;
        if (path.empty() || path == "/") continue;
        // EEXIST is also what a plain file of that name gives, so the final stat checks for a
        // folder.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
