/* A shared library that announces being loaded: its constructor creates the
   file named by KINLOOM_MARKER_FILE. Tests plant it where no library may be
   loaded from and check that the file never appears. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void LeaveMarker(void) {
    const char* path = getenv("KINLOOM_MARKER_FILE");
    if (!path || !*path) return;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}
