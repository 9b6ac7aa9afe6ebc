#pragma once
// The result codes of the routines of the library kind, which return 0 or a
// negative code: the install library's own (-500 to -522) and the system's
// (-1201 to -1210). ReportErrorCode turns each into its message.

enum ResultCode : int {
    CodeOk = 0,
    // The install library's.
    LibNoUsers = -500,
    LibBadUserIndex = -501,
    LibBufferTooSmall = -502,
    LibNoUsersFile = -503,
    LibBadUserName = -505,
    LibUsersFileMissing = -519,
    LibUsersFileUnreadable = -521,   // the users file exists but cannot be read
    LibUserNameTooLong = -522,       // the user's Install folder would not fit a path buffer
    // The system's own.
    ErrInvalidLibrary = -1201,    // no PltGetPath (or another function) in the library
    ErrNoUsers = -1204,           // the user list is empty
    ErrLibraryNotFound = -1205,
    ErrEmptyGedcom = -1206,       // no word at all in the GEDCOM file
    ErrGedcomVersion = -1207,     // a version below 5.5
    ErrNotGedcom = -1208,         // the first line is no "0 HEAD"
    ErrCannotWrite = -1210,
};
