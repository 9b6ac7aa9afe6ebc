/*
 * Tests the path helpers. It checks how a program folder's layout is told from where the install
 * library file lies, and how the state and data folders come from HOME and the XDG variables, with
 * the password database as fallback. It also checks that MakeDirectories creates owner-only
 * folders. EnvVar changes one environment variable for a scope and puts it back afterwards, so
 * each case leaves the process environment as it found it. Each test works under a ScratchDir
 * root.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "run/InstallLayout.h"
#include "run/ProgramPaths.h"
#include "support/TestSupport.h"

namespace {

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The value is copied before setenv or unsetenv runs, because either call may invalidate
        // the pointer getenv returned; old_ stays empty when the variable was unset, so the
        // destructor can tell unset from set-to-empty.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals passed
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(ProgramPaths, LayoutIsToldByWhereTheInstallLibraryLies) {
    ScratchDir root;
    const std::string build = root / "build/bin/";
    const std::string bin = root / "usr/bin/";
    // The install library folder is bin joined with KINLOOM_INSTALLED_LIBRARY_DIR, normalised so
    // no ".." remains, then given a trailing slash, the form InstallLibraryDirOf returns.
    const std::string lib = WithTrailingSlash(
        (std::filesystem::path(bin) / KINLOOM_INSTALLED_LIBRARY_DIR).lexically_normal().string());
    ASSERT_TRUE(MakeDirectories(build) && MakeDirectories(bin) && MakeDirectories(lib));
    // The build folder holds the library file itself, which the test expects to mean BuildTree
    // with the folder as its own library folder; bin gets its copy only under lib.
    WriteFile(build + InstallLibraryFile, "x");
    WriteFile(lib + InstallLibraryFile, "x");
    const std::string bare = root / "elsewhere/";
    ASSERT_TRUE(MakeDirectories(bare));

    EXPECT_EQ(LayoutOf(build), ProgramLayout::BuildTree);
    EXPECT_EQ(InstallLibraryDirOf(build), build);
    EXPECT_EQ(LayoutOf(bin), ProgramLayout::Installed);
    EXPECT_EQ(InstallLibraryDirOf(bin), lib);
    EXPECT_EQ(lib.find(".."), std::string::npos);   // a plain full path
    EXPECT_EQ(lib.substr(lib.size() - 9), "/kinloom/");
    // No library in either place, or no full path: nothing to load.
    EXPECT_EQ(LayoutOf(bare), ProgramLayout::Unknown);
    EXPECT_EQ(InstallLibraryDirOf(bare), "");
    // An empty or relative folder yields an empty result even where the file might exist.
    EXPECT_EQ(InstallLibraryDirOf(""), "");
    EXPECT_EQ(InstallLibraryDirOf("build/bin/"), "");
    // A folder named like the library is not one.
    ASSERT_TRUE(MakeDirectories(bare + InstallLibraryFile));
    EXPECT_EQ(LayoutOf(bare), ProgramLayout::Unknown);

    // The test program itself runs from the build tree.
    EXPECT_EQ(LayoutOf(ExecutableDir()), ProgramLayout::BuildTree);
}

TEST(ProgramPaths, HomeAndXdgFolders) {
    // HOME first; an empty or relative HOME falls back to the password database.
    struct Case {
        std::optional<std::string> home, state, data;
        std::string wantState, wantData;
    };
    // HOME is unset only while HomeDir runs, so pw is the password-database home that every
    // fallback case below expects.
    const std::string pw = [] {
        EnvVar noHome("HOME", std::nullopt);
        return HomeDir();
    }();
    ASSERT_FALSE(pw.empty());
    // Traced cases: HOME "/h/ann/" still gives "/h/ann/.local/state/kinloom/" with one slash, and
    // HOME "/" gives "/.local/state/kinloom/". The state folder gets "kinloom/" appended, while
    // the data base keeps its form without a trailing slash ("/x/data").
    const Case cases[] = {
        {"/h/ann", std::nullopt, std::nullopt, "/h/ann/.local/state/kinloom/", "/h/ann/.local/share"},
        {"/h/ann/", "", "", "/h/ann/.local/state/kinloom/", "/h/ann/.local/share"},   // empty counts as unset
        {"/h/ann", "/x/state/", "/x/data", "/x/state/kinloom/", "/x/data"},
        {"/h/ann", "rel/state", "rel/data", "/h/ann/.local/state/kinloom/", "/h/ann/.local/share"},   // relative: ignored
        {"", std::nullopt, std::nullopt, pw + "/.local/state/kinloom/", pw + "/.local/share"},
        {std::nullopt, "/x/s", std::nullopt, "/x/s/kinloom/", pw + "/.local/share"},
        {"/", std::nullopt, std::nullopt, "/.local/state/kinloom/", "/.local/share"},
        // A relative home counts as unset too.
        {"relhome", std::nullopt, std::nullopt, pw + "/.local/state/kinloom/", pw + "/.local/share"},
        {"./h", "/x/s", std::nullopt, "/x/s/kinloom/", pw + "/.local/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home.value_or("(unset)") + " " + c.state.value_or("(unset)"));
        // All three variables are set for this case and restored in reverse order at the end of
        // each iteration.
        EnvVar home("HOME", c.home), state("XDG_STATE_HOME", c.state), data("XDG_DATA_HOME", c.data);
        EXPECT_EQ(StateDir(), c.wantState);
        EXPECT_EQ(XdgBaseDir("XDG_DATA_HOME", ".local/share"), c.wantData);
    }
}

TEST(ProgramPaths, MakeDirectoriesCreatesPrivateFolders) {
    ScratchDir root;
    const std::string dir = root / "a/b/c/";
    ASSERT_TRUE(MakeDirectories(dir));
    EXPECT_TRUE(MakeDirectories(dir));   // again: already there
    // Masking with perms::all compares only the permission bits; every level created, including
    // the intermediate ones, must be exactly owner read, write and execute.
    for (const std::string& made : {root / "a", root / "a/b", root / "a/b/c"})
        EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << made;
    WriteFile(root / "file", "x");
    // An existing file, a path below a file, and an empty path must all fail.
    EXPECT_FALSE(MakeDirectories(root / "file"));
    EXPECT_FALSE(MakeDirectories(root / "file/sub"));
    EXPECT_FALSE(MakeDirectories(""));
}
