/*
 * Uses one description of a whole-file write lock both to take the lock and to ask who holds it.
 */
#include "pid_lock.h"

#include <cerrno>
#include <fcntl.h>

#include "fd_guard.h"
#include "open_regular.h"

namespace {

// l_start and l_len stay 0, and a length of 0 reaches the end of the file however far it grows.
struct flock Whole_File(short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

}  // namespace

int Pid_Lock_Take(int fd) {
    struct flock lock = Whole_File(F_WRLCK);
    if (fcntl(fd, F_SETLK, &lock) == 0) return 0;
    // POSIX allows either errno for a conflicting lock; callers see just one.
    return errno == EACCES ? -EAGAIN : -errno;
}

pid_t Pid_Lock_Holder(const std::string& path) {
    // Never follows a planted link, never waits on a planted FIFO.
    Fd_Guard file(Open_Regular_At(AT_FDCWD, path.c_str(), O_RDONLY));
    if (!file.Valid()) return 0;
    struct flock lock = Whole_File(F_WRLCK);
    // F_GETLK overwrites lock with the conflicting one, or sets F_UNLCK when there is none.
    if (fcntl(file.Get(), F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return 0;
    return lock.l_pid;
}
