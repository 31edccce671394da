/*
 * Closes a process's descriptors from a given number up, by the first of three ways that works.
 */
#include "close_from.h"

#include <cstdlib>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

void Close_From(int first) {
    if (syscall(__NR_close_range, unsigned(first), ~0U, 0) == 0) return;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) {
        for (int fd = first; fd < 65536; ++fd) close(fd);
        return;
    }
    // Gathered first, as closing during readdir would change the folder being read.
    std::vector<int> open_fds;
    while (dirent* entry = readdir(fds)) {
        int fd = atoi(entry->d_name);
        if (fd >= first && fd != dirfd(fds)) open_fds.push_back(fd);
    }
    closedir(fds);
    for (int fd : open_fds) close(fd);
}
