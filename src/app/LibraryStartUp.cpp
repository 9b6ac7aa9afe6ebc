/*
 * Runs the install library's start-up in a fixed order: load, list the users (giving the front end
 * one chance to add a first user), sort them, choose an index, then look up that user's folder.
 * Each exit returns the LibraryStartUp filled so far, so loaded, users and UserIndex stay valid
 * for the caller to show after a later failure. A no-user code marks noUser only when it came from
 * loading or listing, not from the folder lookup.
 */
#include "app/LibraryStartUp.h"

#include <algorithm>

bool IsNoUserCode(int code) { return code == LibUsersFileMissing || code == LibNoUsers || code == ErrNoUsers; }

namespace {

// noUserCounts is false for the folder lookup, so a no-user code from GetUserDirectory fails
// without setting noUser.
LibraryStartUp Failure(LibraryStartUp result, int code, bool noUserCounts) {
    result.status = LibraryStartStatus::Failed;
    result.code = code;
    result.noUser = noUserCounts && IsNoUserCode(code);
    return result;
}

// The index of name in users, -1 when it is not there.
int IndexOf(const std::vector<std::string>& users, const std::string& name) {
    auto it = std::find(users.begin(), users.end(), name);
    return it == users.end() ? -1 : int(it - users.begin());
}

}  // namespace

LibraryStartUp StartInstallLibrary(InstallLibrary& library, const LibraryStartRequest& request) {
    LibraryStartUp result;
    // The saved index stands until the users are listed; a load failure returns it unchanged.
    result.UserIndex = request.savedIndex;
    int code = library.Load(request.libraryDir);
    if (code < 0) return Failure(std::move(result), code, true);
    result.loaded = true;

    std::vector<std::string> names;
    code = library.GetUsers(names);
    std::optional<std::string> added;
    if (IsNoUserCode(code) && request.offerFirstUser) {
        // No HotSync user yet (a first start): the front end may add one.
        added = request.offerFirstUser(code);
        if (!added) {
            result.status = LibraryStartStatus::Declined;
            return result;
        }
        // Lists again after the front end added a user; the code of this second call decides what
        // follows.
        code = library.GetUsers(names);
    }
    // A negative code from either listing ends as Failed, with users still empty.
    if (code < 0) return Failure(std::move(result), code, true);

    SortUserNames(names);
    result.users = std::move(names);
    const int count = int(result.users.size());
    if (request.user) {
        result.UserIndex = IndexOf(result.users, *request.user);
        if (result.UserIndex < 0) {
            result.status = LibraryStartStatus::UnknownUser;
            return result;
        }
    } else {
        if (added) result.UserIndex = IndexOf(result.users, *added);
        // A user added at start-up is chosen by name over the saved index; an index out of range
        // falls back to 0, e.g. a saved 5 with 3 users, or an added name not found (-1).
        if (result.UserIndex < 0 || result.UserIndex >= count) result.UserIndex = 0;
    }
    // With no users UserIndex stays 0, shownIndex is -1 and UserName stays empty for the folder
    // lookup.
    result.shownIndex = count > 0 ? result.UserIndex : -1;
    if (count > 0) result.UserName = result.users[size_t(result.UserIndex)];

    std::string dir;
    code = library.GetUserDirectory(result.UserName, dir);
    if (code < 0) {
        // The list then shows the first user.
        result.shownIndex = count > 0 ? 0 : -1;
        return Failure(std::move(result), code, false);
    }
    result.UserInstallDir = InstallDirOf(dir);
    return result;
}
