/*
 * Finds the user's home folder from $HOME or the password database, and an XDG base folder from
 * its variable or from the home plus a fallback. Both functions accept only absolute paths, trim
 * trailing slashes, and return "" when nothing usable is found.
 */
#include "run/XdgDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

std::string HomeDir() {
    std::string home;
    // A relative home would put the user's folders wherever the program
    // happens to run, so only a full path counts.
    if (const char* env = std::getenv("HOME"); env && env[0] == '/') {
        home = env;
    } else {
        struct passwd pw;
        struct passwd* found = nullptr;
        std::vector<char> buf(16384);
        // If the lookup fails or the entry has no absolute home, home stays empty.
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}

std::string XdgBaseDir(const char* variable, const char* fallback) {
    std::string dir;
    if (const char* env = std::getenv(variable); env && env[0] == '/') {
        dir = env;
    } else {
        const std::string home = HomeDir();
        // Without a home, returning "" avoids building a relative folder.
        if (home.empty()) return "";
        // With fallback "data", home "/" gives "/data" rather than "//data", and "/home/u" gives
        // "/home/u/data".
        dir = (home == "/" ? "" : home) + "/" + fallback;
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}
