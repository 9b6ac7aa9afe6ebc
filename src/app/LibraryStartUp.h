#pragma once
// The start-up of the install library that both front ends run: load the
// library, list the HotSync users, choose one and find the folder its
// databases are queued in. The front ends only show what it found: the
// window fills its user list, the command line prints the error.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/InstallLib.h"

enum class LibraryStartStatus {
    Ready,         // a user is chosen and UserInstallDir is known
    Failed,        // code says why
    Declined,      // there was no user and none was added
    UnknownUser,   // the user asked for by name is not registered
};

struct LibraryStartRequest {
    // The folder the library is loaded from (InstallLibraryDir()).
    std::string libraryDir;
    // The user index of the saved options.
    int savedIndex = 0;
    // A user asked for by name; must be one of the registered users.
    std::optional<std::string> user;
    // Called when the library knows no user yet, with the library's code:
    // gives the name of a user it added, or nullopt when none was (the
    // start-up then ends as Declined). Without it, no user is a failure.
    std::function<std::optional<std::string>(int code)> offerFirstUser;
};

struct LibraryStartUp {
    LibraryStartStatus status = LibraryStartStatus::Ready;
    int code = 0;             // Failed: the negative code to report
    bool noUser = false;      // Failed because no HotSync user is registered
    bool loaded = false;      // the library loaded (its PalmDesktopDir() is known)
    // The registered users, sorted as the user list shows them; empty when
    // they could not be listed.
    std::vector<std::string> users;
    // The chosen user's index in users, as the options keep it (the saved
    // index until the users are listed).
    int UserIndex = 0;
    // The entry of users the list shows: UserIndex, or the first user after
    // the chosen user's folder could not be found; -1 for none.
    int shownIndex = -1;
    std::string UserName;
    std::string UserInstallDir;   // Ready: the chosen user's install folder
};

// True for the codes that mean no HotSync user is registered yet.
bool IsNoUserCode(int code);

// Runs the start-up with library, which stays loaded for the queueing.
// Reports nothing itself; per-user errors of the user list go to
// ReportErrorCode as the library's GetUsers sends them.
LibraryStartUp StartInstallLibrary(InstallLibrary& library, const LibraryStartRequest& request);
