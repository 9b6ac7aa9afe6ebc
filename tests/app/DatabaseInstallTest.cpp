// The database kept at a chosen path: linked there on the same file system,
// copied on another, synced and renamed over the old file either way, and
// never a temporary file left beside it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/DatabaseInstall.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// A folder on another file system than the scratch folders, or "".
std::string OtherFileSystem(const std::string& than) {
    for (const char* dir : {"/dev/shm", "/run/user", "/var/tmp"}) {
        struct stat a {}, b {};
        if (::stat(dir, &a) == 0 && ::stat(than.c_str(), &b) == 0 && a.st_dev != b.st_dev && ::access(dir, W_OK) == 0)
            return dir;
    }
    return "";
}

}  // namespace

TEST(DatabaseInstall, ReplacesTheOldFileByLinkOrCopy) {
    ScratchDir program, out;
    const std::string source = program / "GenDB-Lore.pdb";
    const std::string content = "database " + std::string(100000, 'd');
    WriteFile(source, content);
    ::chmod(source.c_str(), 0600);

    const std::string other = OtherFileSystem(out.path());
    std::string elsewhere;
    if (!other.empty()) elsewhere = other + "/kinloom-install-" + std::to_string(::getpid()) + "/";
    for (const std::string& folder : {out.path(), elsewhere}) {
        if (folder.empty()) continue;   // no second file system here
        SCOPED_TRACE(folder);
        fs::create_directories(folder);
        const std::string target = folder + "kept.pdb";
        WriteFile(target, "the old database");
        const bool linked = PlacesByLink(program.path(), target);
        EXPECT_EQ(linked, folder == out.path());
        ASSERT_TRUE(PlaceDatabaseAtomically(source, target));
        EXPECT_EQ(ReadFile(target), content);
        EXPECT_EQ(StatOf(target).st_mode & 07777, 0644u);
        // Linked: the same file, no second copy of its bytes.
        EXPECT_EQ(StatOf(target).st_ino == StatOf(source).st_ino, linked);
        EXPECT_EQ(ReadFile(source), content);
        EXPECT_EQ(ListDir(folder), std::vector<std::string>{"kept.pdb"});
        if (folder == elsewhere) fs::remove_all(folder);
    }
}

TEST(DatabaseInstall, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
    ScratchDir program, out;
    const std::string source = program / "GenDB-Lore.pdb";
    WriteFile(source, "database");
    // A folder that holds a file cannot be renamed over.
    fs::create_directory(out / "kept.pdb");
    WriteFile(out / "kept.pdb/keep", "x");
    EXPECT_FALSE(PlaceDatabaseAtomically(source, out / "kept.pdb"));
    EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{"kept.pdb"});
    EXPECT_EQ(ReadFile(out / "kept.pdb/keep"), "x");
    EXPECT_EQ(ReadFile(source), "database");
    // No source, or a folder that cannot be written: nothing is made.
    EXPECT_FALSE(PlaceDatabaseAtomically(program / "missing.pdb", out / "new.pdb"));
    EXPECT_FALSE(PlaceDatabaseAtomically(source, out / "no-such-folder/new.pdb"));
    EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{"kept.pdb"});
}
