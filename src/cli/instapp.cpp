// instapp: the install tool of the Palm Desktop store. Lists the HotSync
// users, registers a new one, and shows or removes the databases waiting in
// a user's Install folder for the next HotSync.

#include <CLI/CLI.hpp>
#include <iostream>

#include "app/InstallStore.h"
#include "run/ProgramPaths.h"

namespace {

// Every negative store code ends the program through here with status 1, after the store's own
// message on stderr. The users-file case adds a hint, because that file exists only after a first
// add-user.
int Fail(int code) {
    std::cerr << "instapp: " << InstallStoreErrorText(code);
    // No users file yet: nobody has been registered.
    if (code == LibUsersFileMissing) std::cerr << "instapp: to add a HotSync user: instapp add-user NAME\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Install tool: HotSync users and the databases waiting for their next HotSync.", "instapp"};
    app.set_version_flag("--version", std::string("instapp ") + KINLOOM_VERSION);
    // With exactly one subcommand required, a bare "instapp" or two subcommands together is a
    // parse error, so only one branch of the chain below runs.
    app.require_subcommand(1);

    auto* path = app.add_subcommand("path", "Print the Palm Desktop folder");
    auto* users = app.add_subcommand("users", "List the HotSync users");
    // These are shared by add-user, list and remove; only the subcommand that was parsed fills
    // them.
    std::string user, file;
    auto* add = app.add_subcommand("add-user", "Register a HotSync user");
    add->add_option("NAME", user, "User name")->required();
    auto* list = app.add_subcommand("list", "List the databases waiting in a user's Install folder");
    list->add_option("NAME", user, "User name")->required();
    auto* remove = app.add_subcommand("remove", "Take a waiting database out of a user's Install folder");
    remove->add_option("NAME", user, "User name")->required();
    remove->add_option("FILE", file, "File name, as listed")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int rc = app.exit(e);
        // app.exit gives 0 for --help and --version. Every other parse error becomes 64, the same
        // usage status kinloom-cli uses.
        return rc == 0 ? 0 : 64;
    }

    InstallStore store;
    // The store is opened before any branch, even for "path", so a library folder that cannot be
    // opened fails every subcommand.
    if (int code = store.Open(InstallLibraryDir()); code < 0) return Fail(code);

    if (*path) {
        std::cout << store.PalmDesktopDir() << "\n";
    } else if (*users) {
        std::vector<std::string> names;
        if (int code = store.Users(names); code < 0) return Fail(code);
        for (const std::string& n : names) std::cout << n << "\n";
    } else if (*add) {
        // After registering, the new user's Install folder is printed, so a caller learns where
        // queued databases go.
        if (int code = store.AddUser(user); code < 0) return Fail(code);
        std::string dir;
        if (int code = store.InstallDir(user, dir); code < 0) return Fail(code);
        std::cout << dir << "\n";
    } else if (*list) {
        std::vector<WaitingFile> files;
        if (int code = store.Waiting(user, files); code < 0) return Fail(code);
        // One line per waiting database: the name as "remove" expects it, a tab, then the size.
        for (const WaitingFile& f : files) std::cout << f.name << "\t" << f.size << "\n";
    } else if (*remove) {
        if (int code = store.Remove(user, file); code < 0) return Fail(code);
    }
    return 0;
}
