/*
 * Opens the name without blocking, then judges the descriptor itself with fstat, so a name swapped
 * after the open cannot change the answer.
 */
#include "open_regular.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "fd_guard.h"

int Open_Regular_At(int dir_fd, const char* name, int flags, mode_t mode) {
    // A FIFO opened for writing with no reader fails with ENXIO: it is no
    // regular file either.
    Fd_Guard file(openat(dir_fd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    // EISDIR comes from opening a folder for writing, so it too means "not a regular file".
    if (!file.Valid()) return errno == ENXIO || errno == EISDIR ? -EINVAL : -errno;
    struct stat st;
    if (fstat(file.Get(), &st) != 0) return -errno;
    if (!S_ISREG(st.st_mode)) return -EINVAL;
    if (st.st_nlink > 1) return -EMLINK;
    // F_SETFL replaces the whole set of status flags, so they are read first; otherwise O_APPEND,
    // say, would be lost.
    int status = fcntl(file.Get(), F_GETFL);
    if (status < 0 || fcntl(file.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -errno;
    return file.Release();
}

const char* Open_Regular_Reason(int result) {
    switch (result) {
    case -ELOOP: return "a symbolic link";
    case -EINVAL: return "not a regular file";
    case -EMLINK: return "a file with more than one link";
    default: return strerror(-result);
    }
}
