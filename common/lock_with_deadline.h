// Lock_With_Deadline: takes an exclusive flock(2) lock on fd, waiting at
// most timeout_ms for another holder to let go. The lock belongs to the
// open file description, so two opens of the same file in one process (two
// threads, say) exclude each other, and a descriptor opened read-only can
// be locked. The lock ends when the descriptor is closed.
//
// Returns 0 once the lock is held, -ETIMEDOUT when it could not be had in
// time, or another negative errno (-EBADF for a bad descriptor).
#ifndef ORVANE_COMMON_LOCK_WITH_DEADLINE_H
#define ORVANE_COMMON_LOCK_WITH_DEADLINE_H

int Lock_With_Deadline(int fd, int timeout_ms);

#endif
