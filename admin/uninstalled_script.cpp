#include "uninstalled_script.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"
#include "folder_fd.h"
#include "say.h"

namespace {

void Fill_In(std::string& text, const std::string& mark, const std::string& value) {
    if (size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), Shell_Quote(value));
}

}  // namespace

int Leave_Uninstalled_Script(const std::string& package, const std::string& client_home,
                             const std::string& snippet_lines) {
    std::string text = kUninstalledScript;
    Fill_In(text, "@CLIENT_HOME@", client_home);
    Fill_In(text, "@SNIPPET_LINES@", snippet_lines);
    Fd_Guard folder(Open_Folder(package));
    if (!folder.Valid()) return folder.Get();
    if (mkdirat(folder.Get(), "init", 0755) != 0) return -errno;
    Fd_Guard init(Open_Folder_At(folder.Get(), "init"));
    if (!init.Valid()) return init.Get();
    // Made by this process in a folder that it alone writes: only the
    // umask's mark needs undoing.
    if (fchmod(init.Get(), 0755) != 0) return -errno;
    Fd_Guard script(openat(init.Get(), "orvane.sh", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755));
    if (!script.Valid()) return -errno;
    if (fchmod(script.Get(), 0755) != 0) return -errno;
    for (size_t done = 0; done < text.size();) {
        ssize_t wrote = write(script.Get(), text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return wrote < 0 ? -errno : -EIO;
        done += size_t(wrote);
    }
    return fsync(script.Get()) == 0 ? 0 : -errno;
}
