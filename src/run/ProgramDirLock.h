#pragma once
// The exclusive lock on a program folder.
//
// Every run writes its intermediate and sort files under fixed names in
// ProgramDir, so two runs in one folder would read each other's files. A run
// holds this lock from before it writes its first file until its run log has
// been reopened at its end; a second run in the same folder (another window,
// the command line, a script) waits for it.
//
// The lock is a flock() on a descriptor of the folder itself: it belongs to
// that one open file description, so closing any other descriptor (of the
// folder, or of any file in it), on any thread, never drops it, and it goes
// when the holder closes the descriptor or the process ends. The descriptor
// is not inherited by programs the front end starts.

#include <string>

class ProgramDirLock {
public:
    ProgramDirLock() = default;
    ~ProgramDirLock();
    ProgramDirLock(const ProgramDirLock&) = delete;
    ProgramDirLock& operator=(const ProgramDirLock&) = delete;

    // Opens the folder dir; false (errno set) when it cannot be opened.
    bool Open(const std::string& dir);
    bool IsOpen() const { return fd_ >= 0; }

    // Whether someone other than this user (and root) may add, remove or
    // rename files in the open folder: the folder belongs to another user,
    // or it is writable by its group or by everyone without the sticky bit.
    // A group that is this user's own private group does not count.
    bool OthersMayWrite() const;

    enum class Attempt { Taken, Busy, Failed };
    // Tries to take the lock of the open folder without waiting.
    Attempt TryLock();
    bool Held() const { return held_; }

    // Releases the lock and closes the folder.
    void Release();

private:
    int fd_ = -1;
    bool held_ = false;
};

// The text shown while a run waits for the lock of dir.
std::string WaitingForFolderText(const std::string& dir);
