#include "leave_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"
#include "folder_fd.h"

int Leave_File(const std::string& package, const char* folder, const char* name, mode_t mode, const std::string& text) {
    Fd_Guard top(Open_Folder(package));
    if (!top.Valid()) return top.Get();
    if (mkdirat(top.Get(), folder, 0755) != 0) return -errno;
    Fd_Guard made(Open_Folder_At(top.Get(), folder));
    if (!made.Valid()) return made.Get();
    // Made by this process in a folder that it alone writes: its owner is
    // the caller (root, or the package's owner in a local run); only the
    // umask's mark needs undoing.
    if (fchmod(made.Get(), 0755) != 0) return -errno;
    Fd_Guard file(openat(made.Get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.Valid()) return -errno;
    if (fchmod(file.Get(), mode) != 0) return -errno;
    for (size_t done = 0; done < text.size();) {
        ssize_t wrote = write(file.Get(), text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return wrote < 0 ? -errno : -EIO;
        done += size_t(wrote);
    }
    return fsync(file.Get()) == 0 ? 0 : -errno;
}
