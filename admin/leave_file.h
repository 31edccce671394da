// Leave_File: what uninstall leaves in the package folder, which only the
// caller writes (uninstall gave it to root): a new folder (0755) in it,
// and in that a new file of the given mode holding text, which no name may
// stand in for (an exclusive, no-follow open), written whole and synced.
#ifndef ORVANE_ADMIN_LEAVE_FILE_H
#define ORVANE_ADMIN_LEAVE_FILE_H

#include <string>
#include <sys/types.h>

// 0, or a negative errno.
int Leave_File(const std::string& package, const char* folder, const char* name, mode_t mode, const std::string& text);

#endif
