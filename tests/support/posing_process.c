/* A process that poses as something it is not, for the attack tests: it
 * takes any arguments, works in $POSE_CWD, holds a lock on $POSE_LOCK (a
 * POSIX write lock, as the client holds its pid file), ignores SIGTERM when
 * $POSE_IGNORE_TERM is set, and waits until it is killed. Copied to the
 * name it must have (qemu-i386, ondreld) and run with the argv it claims. */
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

int main(void) {
    const char* cwd = getenv("POSE_CWD");
    const char* lock_path = getenv("POSE_LOCK");
    if (getenv("POSE_IGNORE_TERM")) signal(SIGTERM, SIG_IGN);
    if (cwd && chdir(cwd) != 0) return 1;
    if (lock_path) {
        int fd = open(lock_path, O_RDWR | O_CREAT, 0600);
        struct flock lock = {0};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) return 1;
    }
    for (;;) pause();
}
