#include "wait_for_text.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "process.h"

namespace {

bool Holds(const std::string& path, const std::string& text) { return Read_File(path).find(text) != std::string::npos; }

}  // namespace

bool Wait_For_Text(const std::string& path, const std::string& text, pid_t pid, int timeout_ms) {
    // The watch comes first, so that no write between the first look and
    // the wait goes unseen.
    int changes = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    std::string folder = path.substr(0, path.rfind('/'));
    if (changes < 0 || inotify_add_watch(changes, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO) < 0) {
        if (changes >= 0) close(changes);
        return Holds(path, text);
    }
    // Readable once the process has ended; on a kernel without pidfds,
    // only the bound ends a wait for a process that has gone.
    int ended = int(syscall(SYS_pidfd_open, pid, 0));
    if (ended < 0 && errno == ESRCH) {
        close(changes);
        return Holds(path, text);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool found = false;
    while (!(found = Holds(path, text))) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fds[2] = {{changes, POLLIN, 0}, {ended, POLLIN, 0}};
        if (poll(fds, ended >= 0 ? 2 : 1, int(left.count())) < 0 && errno != EINTR) break;
        if (fds[1].revents) {
            found = Holds(path, text);
            break;
        }
        char events[4096];
        while (read(changes, events, sizeof events) > 0) {
        }
    }
    if (ended >= 0) close(ended);
    close(changes);
    return found;
}
