/*
 * Tests how StartInstallLibrary loads the install library from a directory and picks the user
 * whose install folder it reports. Each test points the library's desktop environment variable at
 * its own scratch folder, so the only registered users are the ones that test adds, and TearDown
 * unloads the library and clears the variable. Users are registered through a separate
 * InstallLibrary before the one under test is started. Within a test, each start is followed by
 * Unload before the same library object is started again. The cases cover a missing library, no
 * registered user with and without an offer to add one, and choosing by name, by saved index or
 * falling back to the first user.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/LibraryStartUp.h"
#include "instaide/instaide.h"
#include "support/TestSupport.h"

namespace {

const std::string BinDir = std::string(KINLOOM_BIN_DIR) + "/";

// A scratch Palm Desktop folder for the library the start-up loads.
class LibraryStartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The third argument of setenv is 1, so any value the process inherited is overwritten and
        // the library only sees this test's scratch folder.
        desktop = desk.path() + "Palm Desktop";
        ::setenv(PLT_DESKTOP_ENV, desktop.c_str(), 1);
    }
    void TearDown() override {
        library.Unload();
        ::unsetenv(PLT_DESKTOP_ENV);
    }
    // Registers the users through a library of its own.
    void AddUsers(const std::vector<std::string>& names) {
        // A second library object, so the one under test is still unloaded when Start runs.
        InstallLibrary adder;
        ASSERT_EQ(adder.Load(BinDir), 0);
        for (const std::string& name : names) ASSERT_EQ(adder.AddUser(name), 0) << name;
    }
    LibraryStartUp Start(int savedIndex, std::optional<std::string> user = std::nullopt) {
        LibraryStartRequest request;
        request.libraryDir = BinDir;
        request.savedIndex = savedIndex;
        request.user = std::move(user);
        return StartInstallLibrary(library, request);
    }
    ScratchDir desk;
    std::string desktop;
    InstallLibrary library;
};

}  // namespace

TEST_F(LibraryStartUpTest, NoLibraryLeavesTheSavedChoice) {
    ScratchDir empty;
    LibraryStartRequest request;
    // An empty scratch directory holds no library, so the load fails with ErrLibraryNotFound, the
    // saved index 3 is passed back unchanged and shownIndex stays -1.
    request.libraryDir = empty.path();
    request.savedIndex = 3;
    const LibraryStartUp start = StartInstallLibrary(library, request);
    EXPECT_EQ(start.status, LibraryStartStatus::Failed);
    EXPECT_EQ(start.code, ErrLibraryNotFound);
    EXPECT_FALSE(start.loaded);
    EXPECT_FALSE(start.noUser);
    EXPECT_TRUE(start.users.empty());
    EXPECT_EQ(start.UserIndex, 3);
    EXPECT_EQ(start.shownIndex, -1);
}

TEST_F(LibraryStartUpTest, NoUserFailsUnlessTheFrontEndAddsOne) {
    // Without an offer: a failure that says no user is registered.
    LibraryStartUp start = Start(0);
    EXPECT_EQ(start.status, LibraryStartStatus::Failed);
    EXPECT_TRUE(start.loaded);
    EXPECT_TRUE(start.noUser);
    EXPECT_TRUE(IsNoUserCode(start.code));
    // Unloads so the same library object can take the next request.
    library.Unload();

    // The offer declined.
    LibraryStartRequest request;
    request.libraryDir = BinDir;
    int offeredWith = 0;
    // The callback is given the no-user code, and returning nullopt declines the offer.
    request.offerFirstUser = [&](int code) -> std::optional<std::string> {
        offeredWith = code;
        return std::nullopt;
    };
    start = StartInstallLibrary(library, request);
    EXPECT_EQ(start.status, LibraryStartStatus::Declined);
    EXPECT_TRUE(IsNoUserCode(offeredWith));
    library.Unload();

    // The offer taken: the user added is the one chosen, whatever was saved.
    request.savedIndex = 5;
    request.offerFirstUser = [&](int) -> std::optional<std::string> {
        // The library is already loaded when the offer runs, so users are added through it. "Zoe"
        // is chosen although "Adam" sorts first, so the index is 1 rather than the saved 5.
        if (library.AddUser("Zoe") != 0 || library.AddUser("Adam") != 0) return std::nullopt;
        return std::string("Zoe");
    };
    start = StartInstallLibrary(library, request);
    ASSERT_EQ(start.status, LibraryStartStatus::Ready);
    EXPECT_EQ(start.users, (std::vector<std::string>{"Adam", "Zoe"}));
    EXPECT_EQ(start.UserIndex, 1);
    EXPECT_EQ(start.shownIndex, 1);
    EXPECT_EQ(start.UserName, "Zoe");
    EXPECT_EQ(start.UserInstallDir, desktop + "/Zoe/Install/");
}

TEST_F(LibraryStartUpTest, ChoosesTheNamedTheSavedOrTheFirstUser) {
    AddUsers({"carl", "Bob", "alice"});
    // The expected order ignores case, "alice" then "Bob" then "carl". Plain byte order would put
    // "Bob" first.
    const std::vector<std::string> sorted{"alice", "Bob", "carl"};
    struct Case {
        int saved;
        std::optional<std::string> user;
        LibraryStartStatus status;
        int index;
    };
    const Case cases[] = {
        {1, std::nullopt, LibraryStartStatus::Ready, 1},           // the saved index
        {7, std::nullopt, LibraryStartStatus::Ready, 0},           // out of range: the first
        {-1, std::nullopt, LibraryStartStatus::Ready, 0},
        {0, std::string("carl"), LibraryStartStatus::Ready, 2},    // a name wins over the saved index
        {0, std::string("Carl"), LibraryStartStatus::UnknownUser, -1},   // names are exact
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        const LibraryStartUp start = Start(c.saved, c.user);
        EXPECT_EQ(start.status, c.status);
        EXPECT_EQ(start.users, sorted);   // listed for the message of an unknown name too
        // A ready start must agree on index, name and install folder. For example, saved index 1
        // gives "Bob" and desktop + "/Bob/Install/".
        if (c.status == LibraryStartStatus::Ready) {
            EXPECT_EQ(start.UserIndex, c.index);
            EXPECT_EQ(start.shownIndex, c.index);
            EXPECT_EQ(start.UserName, sorted[size_t(c.index)]);
            EXPECT_EQ(start.UserInstallDir, desktop + "/" + sorted[size_t(c.index)] + "/Install/");
        }
        library.Unload();
    }
}
