#include "uninstalled_page.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"
#include "folder_fd.h"

namespace {

int Write_All(int fd, const char* text, size_t size) {
    while (size > 0) {
        ssize_t wrote = write(fd, text, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return wrote < 0 ? -errno : -EIO;
        text += wrote;
        size -= size_t(wrote);
    }
    return 0;
}

}  // namespace

int Leave_Uninstalled_Page(const std::string& package) {
    Fd_Guard folder(Open_Folder(package));
    if (!folder.Valid()) return folder.Get();
    if (mkdirat(folder.Get(), "web", 0755) != 0) return -errno;
    Fd_Guard web(Open_Folder_At(folder.Get(), "web"));
    if (!web.Valid()) return web.Get();
    // Made by this process in a folder that it alone writes: its owner is
    // the caller (root, or the package's owner in a local run); only the
    // umask's mark needs undoing.
    if (fchmod(web.Get(), 0755) != 0) return -errno;
    Fd_Guard page(openat(web.Get(), "index.html", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!page.Valid()) return -errno;
    if (fchmod(page.Get(), 0644) != 0) return -errno;
    if (int rc = Write_All(page.Get(), kUninstalledPage, strlen(kUninstalledPage)); rc != 0) return rc;
    return fsync(page.Get()) == 0 ? 0 : -errno;
}
