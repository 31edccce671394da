// Pid lock: how a daemon tells that it runs. For as long as it runs, it
// holds a POSIX write lock (fcntl F_SETLK) on the whole of its pid file;
// the lock ends with the process, so a file that nobody holds is stale,
// whatever pid it names. Anyone may ask who holds it, and F_GETLK names the
// holder's pid, whatever the file says.
//
// POSIX locks belong to the process, not to a descriptor: closing any
// descriptor of the file in the holder ends its lock, and a second
// Pid_Lock_Take in the holder succeeds again.
#ifndef ORVANE_COMMON_PID_LOCK_H
#define ORVANE_COMMON_PID_LOCK_H

#include <string>
#include <sys/types.h>

// Takes the lock on the pid file open on fd (for writing), without waiting.
// Returns 0, -EAGAIN when another process holds it, or another negative
// errno.
int Pid_Lock_Take(int fd);

// The pid of the process that holds the lock on the file at path, or 0 when
// none does (a stale file, no file, one that cannot be opened, or one that is not a
// regular file of one link: see open_regular.h). The
// holder itself is never told of its own lock: it gets 0.
pid_t Pid_Lock_Holder(const std::string& path);

#endif
