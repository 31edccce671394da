/* Preloaded into root's program: mkdirat() and rename() of a name whose
 * last part is ORVANE_FAIL_NAME fail with ENOSPC, as on a full file
 * system, so that tests see what an action does when it cannot leave or
 * write that one name. Every other call is the system's own. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static int Named(const char* path) {
    const char* fail = getenv("ORVANE_FAIL_NAME");
    const char* last = strrchr(path, '/');
    return fail && *fail && strcmp(last ? last + 1 : path, fail) == 0;
}

__attribute__((visibility("default"))) int mkdirat(int dir_fd, const char* path, mode_t mode) {
    if (Named(path)) {
        errno = ENOSPC;
        return -1;
    }
    return (int)syscall(SYS_mkdirat, dir_fd, path, mode);
}

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
    if (Named(to)) {
        errno = ENOSPC;
        return -1;
    }
#ifdef SYS_renameat
    return (int)syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to);
#else
    return (int)syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0);
#endif
}
