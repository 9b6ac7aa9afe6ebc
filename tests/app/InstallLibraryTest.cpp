#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "app/InstallLib.h"
#include "app/InstallStore.h"
#include "app/RunConversion.h"
#include "instaide/instaide.h"
#include "run/Logs.h"
#include "support/TestSupport.h"

namespace {

const std::string BinDir = std::string(KINLOOM_BIN_DIR) + "/";

// A scratch Palm Desktop folder named by the library's environment variable,
// and the library loaded through the loader.
class InstallLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop = desk.path() + "Palm Desktop";
        ::setenv(PLT_DESKTOP_ENV, desktop.c_str(), 1);
        ASSERT_EQ(lib.Load(BinDir), 0);
    }
    void TearDown() override {
        lib.Unload();
        ::unsetenv(PLT_DESKTOP_ENV);
    }
    template <class Fn>
    Fn Get(const char* name) {
        void* handle = dlopen(lib.LoadedPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        void* fn = handle ? dlsym(handle, name) : nullptr;
        if (handle) dlclose(handle);
        return reinterpret_cast<Fn>(fn);
    }
    ScratchDir desk;
    std::string desktop;
    InstallLibrary lib;
};

}  // namespace

TEST(InstallLibraryLoad, MissingLibrary) {
    ScratchDir empty;
    InstallLibrary lib;
    EXPECT_EQ(lib.Load(empty.path()), -1205);
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(lib.Load(std::string(300, 'a') + "/"), -1205);   // path too long
    // Never a bare name (the loader would search LD_LIBRARY_PATH) nor a
    // path relative to the working folder.
    ScratchDir work;
    std::filesystem::copy_file(BinDir + InstallLibraryFile, work / InstallLibraryFile);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    EXPECT_EQ(lib.Load(""), -1205);
    EXPECT_EQ(lib.Load("./"), -1205);
    EXPECT_FALSE(lib.IsLoaded());
    std::filesystem::current_path(before);
}

TEST(InstallLibraryLoad, StoreFolderIsUnderXdgDataHome) {
    struct Case {
        const char* home;   // nullptr: unset
        const char* data;
        std::string want;
    };
    const Case cases[] = {
        {"/h/ann", nullptr, "/h/ann/.local/share/kinloom/PalmDesktop"},
        {"/h/ann/", "", "/h/ann/.local/share/kinloom/PalmDesktop"},   // empty counts as unset
        {"/h/ann", "relative", "/h/ann/.local/share/kinloom/PalmDesktop"},
        {"/h/ann", "/x/data/", "/x/data/kinloom/PalmDesktop"},
        {nullptr, "/x/data", "/x/data/kinloom/PalmDesktop"},
    };
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv(PLT_DESKTOP_ENV);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.home ? c.home : "(unset)") + " " + (c.data ? c.data : "(unset)"));
        if (c.home) ::setenv("HOME", c.home, 1);
        else ::unsetenv("HOME");
        if (c.data) ::setenv("XDG_DATA_HOME", c.data, 1);
        else ::unsetenv("XDG_DATA_HOME");
        InstallLibrary lib;
        ASSERT_EQ(lib.Load(BinDir), 0);
        EXPECT_EQ(lib.PalmDesktopDir(), c.want);
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
}

TEST(InstallLibraryLoad, LibraryWithoutPltGetPath) {
    // Any other shared library under the expected name: the C library (found
    // through a function no sanitizer runtime replaces).
    Dl_info info{};
    ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, "gnu_get_libc_version"), &info), 0);
    ScratchDir dir;
    ASSERT_EQ(::symlink(info.dli_fname, (dir / InstallLibraryFile).c_str()), 0);
    InstallLibrary lib;
    EXPECT_EQ(lib.Load(dir.path()), -1201);
    EXPECT_FALSE(lib.IsLoaded());
}

TEST(InstallLibraryLoad, StorePathNamingTheDesktopProgramStandsForItsFolder) {
    ScratchDir desk;
    std::filesystem::create_directories(desk / "Tools.exe");
    const struct {
        const char* reported;
        const char* folder;
    } cases[] = {
        {"my.exercises/Palm Desktop", "my.exercises/Palm Desktop"},
        {"Palm.exe.d/Palm", "Palm.exe.d/Palm"},
        {"Palm/Palm.exe", "Palm"},
        {"Tools.exe", "Tools.exe"},   // a folder of that name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        ::setenv(PLT_DESKTOP_ENV, (desk / c.reported).c_str(), 1);
        InstallLibrary lib;
        ASSERT_EQ(lib.Load(BinDir), 0);
        EXPECT_EQ(lib.PalmDesktopDir(), desk / c.folder);
    }
    ::unsetenv(PLT_DESKTOP_ENV);
}

TEST_F(InstallLibraryTest, ReportsTheFolderAndNeverLoadsALibraryFromIt) {
    EXPECT_EQ(lib.PalmDesktopDir(), desktop);
    EXPECT_EQ(lib.LoadedPath(), BinDir + InstallLibraryFile);

    // A library planted in the store (a data folder, possibly shared) would
    // run its constructor the moment it is loaded, before any check.
    const std::string marker = desk / "loaded";
    ::setenv("KINLOOM_MARKER_FILE", marker.c_str(), 1);
    std::filesystem::create_directories(desktop);
    std::filesystem::copy_file(KINLOOM_MARKER_LIBRARY, desktop + "/" + InstallLibraryFile);
    ASSERT_EQ(lib.Load(BinDir), 0);
    EXPECT_EQ(lib.LoadedPath(), BinDir + InstallLibraryFile);
    ASSERT_EQ(lib.AddUser("Ann"), 0);
    std::vector<std::string> users;
    ASSERT_EQ(lib.GetUsers(users), 0);
    InstallStore store;
    ASSERT_EQ(store.Open(BinDir), 0);
    ASSERT_EQ(store.Users(users), 0);
    EXPECT_FALSE(FileExists(marker));

    // The planted library does leave its marker when something loads it.
    void* planted = dlopen((desktop + "/" + InstallLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(planted, nullptr);
    dlclose(planted);
    EXPECT_TRUE(FileExists(marker));
    ::unsetenv("KINLOOM_MARKER_FILE");
}

TEST_F(InstallLibraryTest, ErrorCodes) {
    std::vector<std::string> users;
    std::string dir;
    // Nothing registered yet: no users file.
    EXPECT_EQ(lib.GetUsers(users), -519);
    EXPECT_EQ(lib.GetUserDirectory("Ann", dir), -519);
    EXPECT_EQ(lib.InstallFile("Ann", desk / "x.pdb"), -519);
    EXPECT_FALSE(std::filesystem::exists(desktop));   // reading creates nothing

    // A users file without users.
    std::filesystem::create_directories(desktop);
    WriteFile(desktop + "/USERS.DAT", "");
    EXPECT_EQ(lib.GetUsers(users), ErrNoUsers);
    EXPECT_EQ(lib.GetUserDirectory("Ann", dir), -500);
    auto getUser = Get<PltGetUserFn>("PltGetUser");
    ASSERT_NE(getUser, nullptr);
    char name[256];
    int size = sizeof name;
    EXPECT_EQ(getUser(0, name, &size), -500);

    ASSERT_EQ(lib.AddUser("Ann Lee"), 0);
    EXPECT_EQ(getUser(1, name, &size), -501);
    EXPECT_EQ(getUser(-1, name, &size), -501);
    size = 4;
    EXPECT_EQ(getUser(0, name, &size), -502);
    EXPECT_EQ(size, 8);   // what it would need
    EXPECT_EQ(lib.GetUserDirectory("Bob", dir), -505);   // not registered

    auto getPath = Get<PltGetPathFn>("PltGetPath");
    ASSERT_NE(getPath, nullptr);
    char small[4];
    size = sizeof small;
    EXPECT_EQ(getPath(2, small, &size), -502);
    EXPECT_EQ(getPath(1, small, &size), -503);
}

TEST_F(InstallLibraryTest, RefusesUserNamesThatLeaveTheFolder) {
    ASSERT_EQ(lib.AddUser("Ann"), 0);
    std::string dir;
    for (const char* bad : {"", ".", "..", "../Ann", "a/b", "/etc", "Ann/..", "a\\b", "tab\there", "nl\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(lib.AddUser(bad), -505);
        EXPECT_EQ(lib.GetUserDirectory(bad, dir), -505);
        EXPECT_EQ(lib.InstallFile(bad, desk / "x.pdb"), -505);
        EXPECT_EQ(lib.RemoveInstallFile(bad, "x.pdb"), -505);
    }
    EXPECT_EQ(lib.AddUser(std::string(256, 'a')), -505);
    EXPECT_EQ(lib.AddUser(std::string(255, 'a')), 0);
    // A file name that is not a plain name is refused too.
    WriteFile(desktop + "/Ann/keep.txt", "keep");
    EXPECT_NE(lib.RemoveInstallFile("Ann", "../keep.txt"), 0);
    EXPECT_TRUE(FileExists(desktop + "/Ann/keep.txt"));
}

TEST_F(InstallLibraryTest, InstallLandsInTheUsersInstallFolder) {
    ASSERT_EQ(lib.AddUser("Zed"), 0);
    ASSERT_EQ(lib.AddUser("ann"), 0);
    ASSERT_EQ(lib.AddUser("Zed"), 0);   // adding twice changes nothing
    std::vector<std::string> users;
    ASSERT_EQ(lib.GetUsers(users), 0);
    EXPECT_EQ(users, (std::vector<std::string>{"Zed", "ann"}));
    SortUserNames(users);
    EXPECT_EQ(users, (std::vector<std::string>{"ann", "Zed"}));

    std::string dir;
    ASSERT_EQ(lib.GetUserDirectory("Zed", dir), 0);
    EXPECT_EQ(dir, desktop + "/Zed");

    std::string pdb = desk / "GenDB-Lore.pdb";
    WriteFile(pdb, std::string(5000, 'p'));
    ASSERT_EQ(lib.InstallFile("Zed", pdb), 0);
    EXPECT_EQ(ReadFile(desktop + "/Zed/Install/GenDB-Lore.pdb"), std::string(5000, 'p'));
    EXPECT_EQ(ListDir(desktop + "/Zed/Install"), std::vector<std::string>{"GenDB-Lore.pdb"});   // no temp left
    // A second install replaces the waiting file.
    WriteFile(pdb, "new");
    ASSERT_EQ(lib.InstallFile("Zed", pdb), 0);
    EXPECT_EQ(ReadFile(desktop + "/Zed/Install/GenDB-Lore.pdb"), "new");
    EXPECT_EQ(lib.InstallFile("Zed", desk / "missing.pdb"), PLT_ERR_FILE);

    ASSERT_EQ(lib.RemoveInstallFile("Zed", "GenDB-Lore.pdb"), 0);
    EXPECT_TRUE(ListDir(desktop + "/Zed/Install").empty());
}

TEST_F(InstallLibraryTest, StoreListsAndRemovesWaitingFiles) {
    InstallStore store;
    ASSERT_EQ(store.Open(BinDir), 0);
    std::vector<std::string> users;
    EXPECT_EQ(store.Users(users), -519);
    ASSERT_EQ(store.AddUser("Bea"), 0);
    ASSERT_EQ(store.AddUser("al"), 0);
    ASSERT_EQ(store.Users(users), 0);
    EXPECT_EQ(users, (std::vector<std::string>{"al", "Bea"}));

    std::string install;
    ASSERT_EQ(store.InstallDir("Bea", install), 0);
    EXPECT_EQ(install, desktop + "/Bea/Install/");
    WriteFile(install + "b-Lore.pdb", "12345");
    WriteFile(install + "a-Lore.pdb", "1");
    WriteFile(install + ".a-Lore.pdb.XXXXXX", "half");   // a copy being written
    std::vector<WaitingFile> files;
    ASSERT_EQ(store.Waiting("Bea", files), 0);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].Name, "a-Lore.pdb");
    EXPECT_EQ(files[1].Name, "b-Lore.pdb");
    EXPECT_EQ(files[1].Size, 5u);
    ASSERT_EQ(store.Remove("Bea", "a-Lore.pdb"), 0);
    ASSERT_EQ(store.Waiting("Bea", files), 0);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(store.Waiting("Nobody", files), -505);
    EXPECT_EQ(InstallStoreErrorText(PLT_ERR_FILE),
              "Error: Installation Aide, the file could not be copied or removed.\n");
}

TEST_F(InstallLibraryTest, InstallStageQueuesOrFailsFatally) {
    ASSERT_EQ(lib.AddUser("Demo"), 0);
    ScratchDir program;
    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(program, &view);
    ctx.Library = &lib;
    ASSERT_EQ(lib.GetUserDirectory("Demo", ctx.UserInstallDir), 0);
    ctx.UserInstallDir = InstallDirOf(ctx.UserInstallDir);
    ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));

    WriteFile(program / "GenDB-Lore.pdb", "database");
    EXPECT_TRUE(PdbInstallFile(ctx));
    EXPECT_EQ(ReadFile(ctx.UserInstallDir + "GenDB-Lore.pdb"), "database");
    EXPECT_FALSE(FileExists(program / "GenDB-Lore.pdb"));
    EXPECT_EQ(ctx.FatalFlag, 0);

    // An unknown user: fatal, message names the database and the folder,
    // the built database is gone.
    WriteFile(program / "GenDB-Lore.pdb", "database");
    ctx.UserName = "Ghost";
    EXPECT_FALSE(PdbInstallFile(ctx));
    EXPECT_EQ(ctx.FatalFlag, 1);
    const std::string text = "Error: unable to move GenDB database into User's install folder,   \n" +
                             ctx.UserInstallDir + "\n";
    EXPECT_EQ(view.messages, std::vector<std::string>{"CKinloomPCDlg::PdbInstallFile: " + text});
    EXPECT_FALSE(FileExists(program / "GenDB-Lore.pdb"));
    CloseRunLog();
    EXPECT_EQ(ReadFile(program / "Logfile.txt"), text);

    // Kept at a chosen path instead: replaced whole, nothing else left there.
    ScratchDir out;
    ctx.FatalFlag = 0;
    ctx.OutputPath = out / "kept.pdb";
    WriteFile(ctx.OutputPath, "old");
    WriteFile(program / "GenDB-Lore.pdb", "fresh");
    EXPECT_TRUE(PdbInstallFile(ctx));
    EXPECT_EQ(ReadFile(ctx.OutputPath), "fresh");
    EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{"kept.pdb"});
    SetCurrentView(nullptr);
}

namespace {

// Counts the openings of the users file in a store folder.
class UsersFileOpenings {
public:
    explicit UsersFileOpenings(const std::string& folder) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Closings are watched too, so that two openings in a row are never
        // merged into one event.
        if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
    }
    ~UsersFileOpenings() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ready() const { return fd_ >= 0 && watch_ >= 0; }
    // Openings since the last call.
    int Take() {
        int count = 0;
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if ((event->mask & IN_OPEN) && event->len > 0 && std::strcmp(event->name, "USERS.DAT") == 0)
                    ++count;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int fd_ = -1;
    int watch_ = -1;
};

void SetModified(const std::string& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

// Listing the users asks for the count and then for each name: the users
// file is read once for all of them, and again only once it has changed.
TEST_F(InstallLibraryTest, ListingReadsTheUsersFileOnce) {
    std::filesystem::create_directories(desktop);
    const std::string file = desktop + "/USERS.DAT";
    std::vector<std::string> names;
    std::string text;
    for (int i = 0; i < 300; ++i) {
        names.push_back("User" + std::to_string(1000 + i));
        text += names.back() + "\n";
    }
    WriteFile(file, text);
    SetModified(file, 1000000000);
    UsersFileOpenings openings(desktop);
    if (!openings.Ready()) GTEST_SKIP() << "no file-system notifications here";

    std::vector<std::string> users;
    ASSERT_EQ(lib.GetUsers(users), 0);
    EXPECT_EQ(users, names);
    EXPECT_EQ(openings.Take(), 1);
    std::string dir;
    ASSERT_EQ(lib.GetUsers(users), 0);
    ASSERT_EQ(lib.GetUserDirectory("User1299", dir), 0);
    EXPECT_EQ(openings.Take(), 0);

    // Every kind of change is seen at the next question.
    const struct {
        const char* change;
        std::function<void()> make;
        std::string first;   // the first user afterwards
    } changes[] = {
        {"rewritten, same size, another time",
         [&] {
             WriteFile(file, "Anne" + text.substr(4));
             SetModified(file, 1000000001);
         },
         "Anne1000"},
        {"grown, same time",
         [&] {
             WriteFile(file, "Bert\nAnne" + text.substr(4));
             SetModified(file, 1000000001);
         },
         "Bert"},
        {"replaced by another file", [&] { ASSERT_EQ(lib.AddUser("Cleo"), 0); }, "Bert"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.make();
        openings.Take();
        ASSERT_EQ(lib.GetUsers(users), 0);
        ASSERT_FALSE(users.empty());
        EXPECT_EQ(users.front(), c.first);
        EXPECT_EQ(openings.Take(), 1);
    }
    EXPECT_EQ(users.back(), "Cleo");
    EXPECT_EQ(lib.GetUserDirectory("Cleo", dir), 0);
    EXPECT_EQ(lib.GetUserDirectory("User1000", dir), -505);   // its line was rewritten
}
