#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/inotify.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>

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

// The home the password database gives this user.
std::string PasswordHome() {
    const struct passwd* pw = ::getpwuid(::getuid());
    std::string home = pw && pw->pw_dir ? pw->pw_dir : "";
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home == "/" ? "" : home;
}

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
        // A relative home counts as unset: the password database's entry.
        {"relhome", nullptr, PasswordHome() + "/.local/share/kinloom/PalmDesktop"},
        {"./h/ann", "/x/data", "/x/data/kinloom/PalmDesktop"},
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
    EXPECT_EQ(files[0].name, "a-Lore.pdb");
    EXPECT_EQ(files[1].name, "b-Lore.pdb");
    EXPECT_EQ(files[1].size, 5u);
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
        {"rewritten, same size, the time restored",
         [&] {
             struct stat before {}, after {};
             ASSERT_EQ(::stat(file.c_str(), &before), 0);
             // Whatever writes the file moves its change time, at the clock's
             // granularity: write again until it has moved.
             do {
                 WriteFile(file, "Dora" + text.substr(4));
                 SetModified(file, 1000000001);
                 ASSERT_EQ(::stat(file.c_str(), &after), 0);
                 if (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec)
                     ::usleep(1000);
                 else
                     break;
             } while (true);
         },
         "Dora1000"},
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

namespace {

// Reads as this process would with the given file-system user: a root test
// process sees the permission bits like any other user for the scope's
// time. Only this thread changes.
class FileSystemUser {
public:
    explicit FileSystemUser(uid_t uid) : old_(::setfsuid(uid)) { active_ = uid_t(::setfsuid(uid_t(-1))) == uid; }
    ~FileSystemUser() { ::setfsuid(old_); }
    bool Active() const { return active_; }

private:
    uid_t old_;
    bool active_ = false;
};

}  // namespace

// A users file that exists but cannot be read is never "no users", and
// nothing writes over it: the reason is reported and the file stays.
TEST_F(InstallLibraryTest, UnreadableUsersFileIsReportedAndKept) {
    std::filesystem::create_directories(desktop);
    const std::string file = desktop + "/USERS.DAT";
    const std::string users = "Ann\nBob\nCleo\n";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* reason;
        uid_t reader;   // the file-system user of the calls
    } cases[] = {
        {"a directory", [&] { std::filesystem::create_directories(file + "/inside"); }, "Is a directory", ::getuid()},
        {"a link to nowhere", [&] { ASSERT_EQ(::symlink("gone", file.c_str()), 0); }, "No such file or directory",
         ::getuid()},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file", ::getuid()},
        // The users file of the report: three users, mode 000. The folders
        // must let the other user through to it.
        {"no read permission",
         [&] {
             WriteFile(file, users);
             ASSERT_EQ(::chmod(file.c_str(), 0), 0);
             ASSERT_EQ(::chmod(desk.path().c_str(), 0755), 0);
             ASSERT_EQ(::chmod(desktop.c_str(), 0755), 0);
         },
         "Permission denied", ::getuid() == 0 ? uid_t(65534) : ::getuid()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file);
        c.make();
        const std::string before = std::filesystem::is_regular_file(file) ? ReadFile(file) : "";
        std::vector<std::string> names;
        std::string dir;
        int count = 0, directory = 0, added = 0;
        {
            FileSystemUser reader(c.reader);
            if (c.reader != ::getuid() && !reader.Active()) {
                std::cout << "the file-system user cannot be changed here: " << c.what << " not tried\n";
                continue;
            }
            count = lib.GetUsers(names);
            directory = lib.GetUserDirectory("Ann", dir);
            added = lib.AddUser("Mallory");
        }
        EXPECT_EQ(count, LibUsersFileUnreadable);
        EXPECT_EQ(directory, LibUsersFileUnreadable);
        EXPECT_EQ(added, LibUsersFileUnreadable);
        EXPECT_EQ(ErrorCodeText(LibUsersFileUnreadable), "Error: Installation Aide, cannot read USERS.DAT: " +
                                                             std::string(c.reason) + "\nThe file " + file +
                                                             " was left as it is.\n");
        EXPECT_EQ(ListDir(desktop), std::vector<std::string>{"USERS.DAT"});   // no user folder, no temp file
        if (!before.empty()) {
            ::chmod(file.c_str(), 0600);
            EXPECT_EQ(ReadFile(file), before);
        }
    }
    // Readable again: the users are all there, and the next one is added.
    std::filesystem::remove_all(file);
    WriteFile(file, users);
    ASSERT_EQ(lib.AddUser("Mallory"), 0);
    EXPECT_EQ(ReadFile(file), users + "Mallory\n");
}

// Adding a user keeps every line of the users file as it was, byte for
// byte: also the lines this library does not list.
TEST_F(InstallLibraryTest, AddingAUserKeepsEveryOtherLine) {
    std::filesystem::create_directories(desktop);
    const std::string file = desktop + "/USERS.DAT";
    const std::string tooLongHere(250, 'L');   // fits a line, not the path buffer
    const std::string text = "Ann\n"
                             "back\\slash\n"
                             "tab\tname\n" +
                             std::string(300, 'x') + "\n" + tooLongHere + "\n" +
                             "Dos Line\r\n"
                             "\n"
                             "USERS.DAT\n"
                             "../up\n"
                             "bad\x01" "control\n"
                             "\xff\xfe raw bytes\n"
                             "Last";   // no line end
    WriteFile(file, text);
    ASSERT_EQ(lib.AddUser("Mallory"), 0);
    EXPECT_EQ(ReadFile(file), text + "\nMallory\n");
    ASSERT_EQ(lib.AddUser("Ann"), 0);   // known: nothing written
    ASSERT_EQ(lib.AddUser("Dos Line"), 0);
    EXPECT_EQ(ReadFile(file), text + "\nMallory\n");
    std::vector<std::string> users;
    ASSERT_EQ(lib.GetUsers(users), 0);
    EXPECT_EQ(users, (std::vector<std::string>{"Ann", "Dos Line", "\xff\xfe raw bytes", "Last", "Mallory"}));
    std::string dir;
    EXPECT_EQ(lib.GetUserDirectory(tooLongHere, dir), -505);   // kept, but not offered
}

// A name is refused before anything is written when the user's Install
// folder would not fit the 260-byte path buffer, or when it would stand in
// the way of the folder's own files.
TEST_F(InstallLibraryTest, NamesThatCannotBeUsedAreRefusedUpFront) {
    // desktop + "/" + name + "/Install" and the terminating zero in 260 bytes.
    const size_t longest = 260 - 1 - desktop.size() - 1 - std::strlen("/Install");
    ASSERT_LT(longest, 255u);
    const struct {
        std::string name;
        int code;
    } cases[] = {
        {std::string(longest + 1, 'n'), LibUserNameTooLong},
        {std::string(255, 'n'), LibUserNameTooLong},
        {"USERS.DAT", LibBadUserName},
        {"users.dat", LibBadUserName},
        {".USERS.DAT.a1B2c3", LibBadUserName},   // a temporary copy of the users file
        {".USERS.DAT", LibBadUserName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lib.AddUser(c.name), c.code);
        EXPECT_FALSE(std::filesystem::exists(desktop));   // nothing written, not even the folder
    }
    EXPECT_EQ(InstallStoreErrorText(LibUserNameTooLong),
              "Error: Installation Aide, user name too long!\n"
              "The user's Install folder in the Palm Desktop folder must fit in 259 bytes.\n");

    // The longest name that fits works all the way through.
    const std::string name(longest, 'n');
    ASSERT_EQ(lib.AddUser(name), 0);
    std::string dir;
    ASSERT_EQ(lib.GetUserDirectory(name, dir), 0);
    EXPECT_EQ(InstallDirOf(dir).size(), 259u + 1);   // with the closing '/', as the run keeps it
    WriteFile(desk / "GenDB-Lore.pdb", "db");
    ASSERT_EQ(lib.InstallFile(name, desk / "GenDB-Lore.pdb"), 0);
    EXPECT_EQ(ReadFile(InstallDirOf(dir) + "GenDB-Lore.pdb"), "db");
    EXPECT_EQ(ListDir(desktop), (std::vector<std::string>{"USERS.DAT", name}));
}

// What the store creates is its user's alone, whatever the umask; folders
// that exist keep their permissions.
TEST_F(InstallLibraryTest, StoreFilesArePrivate) {
    const mode_t oldMask = ::umask(022);
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    };
    ASSERT_EQ(lib.AddUser("Ann"), 0);
    WriteFile(desk / "GenDB-Lore.pdb", "db");
    ASSERT_EQ(::chmod((desk / "GenDB-Lore.pdb").c_str(), 0644), 0);
    ASSERT_EQ(lib.InstallFile("Ann", desk / "GenDB-Lore.pdb"), 0);
    for (const std::string& folder : {desktop, desktop + "/Ann", desktop + "/Ann/Install"})
        EXPECT_EQ(mode(folder), 0700u) << folder;
    for (const std::string& written : {desktop + "/USERS.DAT", desktop + "/Ann/Install/GenDB-Lore.pdb"})
        EXPECT_EQ(mode(written), 0600u) << written;

    // Folders made by someone else before are left as they are.
    ASSERT_EQ(::mkdir((desktop + "/Bo").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((desktop + "/Bo").c_str(), 0755), 0);
    ASSERT_EQ(lib.AddUser("Bo"), 0);
    EXPECT_EQ(mode(desktop + "/Bo"), 0755u);
    EXPECT_EQ(mode(desktop + "/Bo/Install"), 0700u);
    EXPECT_EQ(mode(desktop + "/USERS.DAT"), 0600u);
    ::umask(oldMask);
}
