/*
 * Walks down a relative path, opening each name relative to the folder before it; an empty path
 * succeeds at once.
 */
#include "download_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"

int Reach_Download_Folder(int home_fd, const std::string& below, const Group_Access* make_as) {
    // A duplicate, so that the caller's home_fd stays open when the guard moves on to the next
    // folder.
    Fd_Guard folder(fcntl(home_fd, F_DUPFD_CLOEXEC, 0));
    if (!folder.Valid()) return -errno;
    for (size_t begin = 0; begin < below.size();) {
        size_t slash = below.find('/', begin);
        std::string name = below.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
        begin = slash == std::string::npos ? below.size() : slash + 1;
        bool made = make_as && mkdirat(folder.Get(), name.c_str(), 0755) == 0;
        if (make_as && !made && errno != EEXIST) return -errno;
        Fd_Guard next(openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid()) return -errno;
        // Only a folder made by this call is changed; one already there keeps its group and mode.
        // fchmod sets the mode in full, as the umask may trim mkdirat's.
        if (made && make_as->shared &&
            (fchown(next.Get(), uid_t(-1), make_as->group) != 0 || fchmod(next.Get(), 02770) != 0))
            return -errno;
        folder = std::move(next);
    }
    return 0;
}
