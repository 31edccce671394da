/*
 * Retries a non-blocking flock, pausing 1 ms between tries, until it succeeds, fails or runs out
 * of time.
 */
#include "lock_with_deadline.h"

#include <cerrno>
#include <sys/file.h>

#include "monotonic_ms.h"

int Lock_With_Deadline(int fd, int timeout_ms) {
    long long deadline = Monotonic_Ms() + timeout_ms;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return -errno;
        // Checked after a try, so a timeout of 0 still makes one attempt.
        if (Monotonic_Ms() >= deadline) return -ETIMEDOUT;
        Pause_Ms(1);
    }
    return 0;
}
