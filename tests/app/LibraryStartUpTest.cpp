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
        desktop = desk.path() + "Palm Desktop";
        ::setenv(PLT_DESKTOP_ENV, desktop.c_str(), 1);
    }
    void TearDown() override {
        library.Unload();
        ::unsetenv(PLT_DESKTOP_ENV);
    }
    // Registers the users through a library of its own.
    void AddUsers(const std::vector<std::string>& names) {
        InstallLibrary adder;
        ASSERT_EQ(adder.Load(BinDir), 0);
        for (const std::string& name : names) ASSERT_EQ(adder.AddUser(name), 0) << name;
    }
    LibraryStartUp Start(int savedIndex, std::optional<std::string> user = std::nullopt) {
        LibraryStartRequest request;
        request.LibraryDir = BinDir;
        request.SavedIndex = savedIndex;
        request.User = std::move(user);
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
    request.LibraryDir = empty.path();
    request.SavedIndex = 3;
    const LibraryStartUp start = StartInstallLibrary(library, request);
    EXPECT_EQ(start.Status, LibraryStartStatus::Failed);
    EXPECT_EQ(start.Code, ErrLibraryNotFound);
    EXPECT_FALSE(start.Loaded);
    EXPECT_FALSE(start.NoUser);
    EXPECT_TRUE(start.Users.empty());
    EXPECT_EQ(start.UserIndex, 3);
    EXPECT_EQ(start.ShownIndex, -1);
}

TEST_F(LibraryStartUpTest, NoUserFailsUnlessTheFrontEndAddsOne) {
    // Without an offer: a failure that says no user is registered.
    LibraryStartUp start = Start(0);
    EXPECT_EQ(start.Status, LibraryStartStatus::Failed);
    EXPECT_TRUE(start.Loaded);
    EXPECT_TRUE(start.NoUser);
    EXPECT_TRUE(IsNoUserCode(start.Code));
    library.Unload();

    // The offer declined.
    LibraryStartRequest request;
    request.LibraryDir = BinDir;
    int offeredWith = 0;
    request.OfferFirstUser = [&](int code) -> std::optional<std::string> {
        offeredWith = code;
        return std::nullopt;
    };
    start = StartInstallLibrary(library, request);
    EXPECT_EQ(start.Status, LibraryStartStatus::Declined);
    EXPECT_TRUE(IsNoUserCode(offeredWith));
    library.Unload();

    // The offer taken: the user added is the one chosen, whatever was saved.
    request.SavedIndex = 5;
    request.OfferFirstUser = [&](int) -> std::optional<std::string> {
        if (library.AddUser("Zoe") != 0 || library.AddUser("Adam") != 0) return std::nullopt;
        return std::string("Zoe");
    };
    start = StartInstallLibrary(library, request);
    ASSERT_EQ(start.Status, LibraryStartStatus::Ready);
    EXPECT_EQ(start.Users, (std::vector<std::string>{"Adam", "Zoe"}));
    EXPECT_EQ(start.UserIndex, 1);
    EXPECT_EQ(start.ShownIndex, 1);
    EXPECT_EQ(start.UserName, "Zoe");
    EXPECT_EQ(start.UserInstallDir, desktop + "/Zoe/Install/");
}

TEST_F(LibraryStartUpTest, ChoosesTheNamedTheSavedOrTheFirstUser) {
    AddUsers({"carl", "Bob", "alice"});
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
        EXPECT_EQ(start.Status, c.status);
        EXPECT_EQ(start.Users, sorted);   // listed for the message of an unknown name too
        if (c.status == LibraryStartStatus::Ready) {
            EXPECT_EQ(start.UserIndex, c.index);
            EXPECT_EQ(start.ShownIndex, c.index);
            EXPECT_EQ(start.UserName, sorted[size_t(c.index)]);
            EXPECT_EQ(start.UserInstallDir, desktop + "/" + sorted[size_t(c.index)] + "/Install/");
        }
        library.Unload();
    }
}
