/* The handheld install library's six functions, exported with C linkage.
   The loader looks every one of them up by name before each use. */
#ifndef KINLOOM_INSTAIDE_H
#define KINLOOM_INSTAIDE_H

#ifdef __cplusplus
extern "C" {
#endif

#define INSTAIDE_EXPORT __attribute__((visibility("default")))

/* Library codes. */
enum {
    PLT_ERR_NO_USERS = -500,
    PLT_ERR_BAD_INDEX = -501,
    PLT_ERR_BUFFER_TOO_SMALL = -502,
    PLT_ERR_NO_USERS_FILE_SET = -503,
    PLT_ERR_BAD_USER = -505,
    PLT_ERR_USERS_FILE_MISSING = -519,
    /* Not classic codes. The file could not be copied or removed: */
    PLT_ERR_FILE = -520,
    /* the users file exists but cannot be read (PltUsersFileError tells why): */
    PLT_ERR_USERS_FILE_UNREADABLE = -521,
    /* the user's directory plus "/Install" would not fit PltGetUserDirectory's
       buffer of PLT_PATH_BUFFER bytes: */
    PLT_ERR_USER_NAME_TOO_LONG = -522
};

/* The size of the path buffers the callers pass. */
#define PLT_PATH_BUFFER 260

/* The environment variable naming the Palm Desktop folder; without it the
   folder is $XDG_DATA_HOME/kinloom/PalmDesktop (~/.local/share/kinloom/PalmDesktop).
   Only this library reads it. */
#define PLT_DESKTOP_ENV "KINLOOM_PALM_DESKTOP"

/* kind 2: the Palm Desktop folder. size: in, the buffer's size; out, the length used. */
INSTAIDE_EXPORT int PltGetPath(int kind, char* buffer, int* size);
INSTAIDE_EXPORT int PltGetUserCount(void);
/* > 0: buffer holds the name of user index; 0: no name; < 0: code. */
INSTAIDE_EXPORT int PltGetUser(int index, char* buffer, int* size);
INSTAIDE_EXPORT int PltGetUserDirectory(const char* user, char* buffer, int* size);
/* 0: the file was copied into the user's Install folder. */
INSTAIDE_EXPORT int PltInstallFile(const char* user, const char* path);
INSTAIDE_EXPORT int PltRemoveInstallFile(const char* user, const char* fileName);
/* Registers a user (creating the folder, the users file and the user's
   directories as needed); 0 also when the user already exists. Used by the
   install tool only. */
INSTAIDE_EXPORT int PltAddUser(const char* user);
/* Why the last call of this thread that returned PLT_ERR_USERS_FILE_UNREADABLE
   could not read the users file ("Permission denied", "Is a directory"): 0
   and the text, or a code. */
INSTAIDE_EXPORT int PltUsersFileError(char* buffer, int* size);

typedef int (*PltGetPathFn)(int, char*, int*);
typedef int (*PltGetUserCountFn)(void);
typedef int (*PltGetUserFn)(int, char*, int*);
typedef int (*PltGetUserDirectoryFn)(const char*, char*, int*);
typedef int (*PltInstallFileFn)(const char*, const char*);
typedef int (*PltRemoveInstallFileFn)(const char*, const char*);
typedef int (*PltAddUserFn)(const char*);
typedef int (*PltUsersFileErrorFn)(char*, int*);

#ifdef __cplusplus
}
#endif

#endif
