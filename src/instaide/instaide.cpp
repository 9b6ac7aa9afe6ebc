// Placeholder until the install store is written.
#include "instaide/instaide.h"

extern "C" {
int PltGetPath(int, char* buffer, int* size) { if (*size > 0) buffer[0] = 0; return 0; }
int PltGetUserCount(void) { return 0; }
int PltGetUser(int, char*, int*) { return 0; }
int PltGetUserDirectory(const char*, char*, int*) { return PLT_ERR_BAD_USER; }
int PltInstallFile(const char*, const char*) { return PLT_ERR_BAD_USER; }
int PltRemoveInstallFile(const char*, const char*) { return 0; }
}
