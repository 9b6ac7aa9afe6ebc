#pragma once
// Opening the files a run writes in the program folder.
//
// Every run file has a fixed name in ProgramDir, and that folder may be
// writable by others (a shared or synced folder). A symbolic link planted at
// one of those names must never make the run write into the file it points
// to, so these functions never follow a link at the last step of a path:
//
// - a file the run writes from scratch is created anew: a stale file of its
//   name (or a link, which is removed, never its target) is removed first,
//   then the file is created exclusively;
// - a run file opened again later (to read it back, to sort it in place)
//   is never opened through a link, and must still be the very file the run
//   made: the device, inode and owner of every file made here are noted
//   under its path (and moved along by RenameRunFile), and a file found
//   there with others is refused with a fatal error naming it, so a file
//   renamed over a run file in a shared folder is never read;
// - the run log, kept across runs, is opened for appending only when it is a
//   regular file of this user.
//
// Each returns a stream, or nullptr with errno set; the callers report the
// failure with the messages they always had.

#include <sys/types.h>

#include <cstdio>
#include <string>

// Permissions of the intermediate and scratch files: the run's own.
constexpr mode_t ScratchFileMode = 0600;
// Permissions of the files kept for the user (the database, ErrLog.txt,
// Prefs.dat, Logfile.txt), narrowed by the umask like any new file.
constexpr mode_t KeptFileMode = 0666;

// Creates the file at path for writing: a stale file of that name is
// removed, then the file is made with O_CREAT | O_EXCL | O_NOFOLLOW. mode is
// "w", "wb", "w+" or "w+b". Fails (EEXIST) when something that cannot be
// removed stands there, such as a directory, or when a file reappeared.
std::FILE* CreateRunFile(const std::string& path, const char* mode, mode_t permissions = ScratchFileMode);

// Creates the file at path like CreateRunFile, but removes nothing: fails
// (EEXIST) when anything stands at path.
std::FILE* CreateNewRunFile(const std::string& path, const char* mode, mode_t permissions = ScratchFileMode);

// A new scratch file of the run, for writing and reading back ("w+b"), only
// for this user. The one call for any file the run unpacks or spools into
// ProgramDir.
std::FILE* CreateScratchFile(const std::string& path);

// Puts a descriptor opened with O_NONBLOCK (so that a FIFO at the name could
// not stall the open) back into blocking mode; false, with errno, on failure.
bool ClearNonBlocking(int fd);

// Opens an existing run file ("r", "rb", "r+" or "r+b") like fopen, but
// fails (ELOOP) when the name is a link. A file this run made at path must
// still be that file (else the refusal is shown and logged, and it fails
// with ESTALE); any other must be a file of this user, no pipe or device.
std::FILE* OpenRunFile(const std::string& path, const char* mode);

// Opens a file for reading ("rb"): a file this run made at path as
// OpenRunFile does, anything else (the user's GEDCOM file) like fopen.
std::FILE* OpenInputFile(const std::string& path);

// Renames a run file like std::rename (0 on success), and notes that the
// file made under `from` now stands at `to`.
int RenameRunFile(const std::string& from, const std::string& to);

// True when the file at path (not followed if a link) is still the file
// this run made there, or when the run made none there; otherwise the
// refusal is shown and logged. For a file handed on by name, such as the
// database given to the install library.
bool CheckRunFile(const std::string& path);

// The message shown when the file at path is not the one the run made.
std::string ReplacedRunFileText(const std::string& path);

// Opens (creating it when missing) a log kept across runs for appending,
// without following a link; fails unless it is a regular file owned by this
// user. A file larger than emptyAbove bytes is emptied first; a negative
// emptyAbove never empties it.
std::FILE* OpenAppendLog(const std::string& path, long emptyAbove);

// For tests: every stream these functions open for writing on a file whose
// name (without folder) is fileName fails its writes with ENOSPC, the way a
// full disk does. An empty name ends it.
void FailWritesToRunFile(const std::string& fileName);
