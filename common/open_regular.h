// Open_Regular_At: opens a regular file by name in a folder that others
// may write, so that nothing planted there is followed or waited on.
//
// name is opened in the folder open on dir_fd (AT_FDCWD: the current
// folder, or an absolute name) with flags | O_NOFOLLOW | O_NONBLOCK |
// O_NOCTTY | O_CLOEXEC, and mode when flags hold O_CREAT. What was opened
// must be a regular file with one link: a symbolic link, a FIFO, a device
// or a folder is refused at once, and so is a hard link (which could name a
// file of someone else's elsewhere). O_NONBLOCK is cleared again once the
// file is known to be regular.
//
// Returns the descriptor (the caller closes it), or a negative errno:
// -ELOOP for a symbolic link, -EINVAL for anything that is not a regular
// file, -EMLINK for a file with more than one link, or open's own error
// (-ENOENT, -EACCES, ...).
#ifndef ORVANE_COMMON_OPEN_REGULAR_H
#define ORVANE_COMMON_OPEN_REGULAR_H

#include <sys/types.h>

int Open_Regular_At(int dir_fd, const char* name, int flags, mode_t mode = 0600);

// What a result of Open_Regular_At means, for a log line: "a symbolic
// link", "not a regular file", "a file with more than one link", or the C
// library's message.
const char* Open_Regular_Reason(int result);

#endif
