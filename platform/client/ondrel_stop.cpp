// Stopping the client. Which process is the client: see client_process.h.
// A stop signals only clients of the home found in /proc (their command
// line and working folder, whatever program file they run), whatever the
// pid file says; a start
// that finds no holder of the pid-file lock first ends any client of the
// home that /proc shows (one whose home was deleted under it), so that one
// home never has two.
#include "ondrel.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "client_process.h"
#include "fd_guard.h"
#include "monotonic_ms.h"
#include "ondrel_control.h"
#include "proc_info.h"

namespace {

enum {
    kStopAskMs = 1000,    // the stop request itself
    kStopGraceMs = 3000,  // after the stop request was taken
    kStopTermMs = 2000,   // after SIGTERM
    kStopKillMs = 1000,   // after SIGKILL
};

// A client that a stop ends: a client of the home (client_process.h) that
// ran when the stop began, pinned by a pidfd, so that neither a client that
// another caller starts meanwhile nor a reused pid is ever waited for or
// signalled. On a kernel without pidfds, the pid alone, while /proc still
// shows it as the client.
struct Stop_Target {
    std::string home;
    pid_t pid = 0;
    Fd_Guard pidfd;

    bool Still_The_Client() const { return Is_Client_Process(pid, home); }
    bool Ended_Within(int ms) const {
        if (pidfd.Valid()) return ::Ended_Within(pidfd.Get(), ms);
        long long deadline = Monotonic_Ms() + ms;
        while (Still_The_Client()) {
            if (Monotonic_Ms() >= deadline) return false;
            Pause_Ms(kPollStepMs);
        }
        return true;
    }
    // 0, or the errno of a refused signal (EPERM: a client of another
    // user, which the caller may not signal).
    int Signal(int sig) const {
        int rc = 0;
        if (pidfd.Valid()) rc = int(syscall(SYS_pidfd_send_signal, pidfd.Get(), sig, nullptr, 0));
        else if (Still_The_Client()) rc = kill(pid, sig);  // an old kernel: the check must do
        return rc == 0 || errno == ESRCH ? 0 : errno;
    }
};

}  // namespace

bool Ended_Within(int pidfd, int ms) {
    long long deadline = Monotonic_Ms() + ms;
    for (;;) {
        pollfd ended = {pidfd, POLLIN, 0};
        int ready = poll(&ended, 1, int(std::max(0LL, deadline - Monotonic_Ms())));
        if (ready >= 0 || errno != EINTR) return ready > 0;
    }
}

// Asks the client to stop through its socket (only it, by its pid: an
// orphan has none), then SIGTERM, then SIGKILL, each waited for.
int End_Client(const std::string& home, pid_t pid) {
    Stop_Target client;
    client.home = home;
    client.pid = pid;
    client.pidfd.Reset(Open_Pidfd(pid));
    if (!client.pidfd.Valid() && errno == ESRCH) return 0;  // it has ended meanwhile
    // Checked again once pinned: the pidfd names that process, not a reused pid.
    if (!client.Still_The_Client()) return 0;
    Wire_Reply reply;
    Wire_Peer only;
    only.pid = pid;
    if (Wire_Exchange(Kept_Connection(), home, "STOP", reply, kStopAskMs, only) == 0 &&
        client.Ended_Within(kStopGraceMs))
        return 0;
    if (int refused = client.Signal(SIGTERM); refused != 0) return client.Ended_Within(0) ? 0 : -refused;
    if (client.Ended_Within(kStopTermMs)) return 0;
    client.Signal(SIGKILL);
    return client.Ended_Within(kStopKillMs) ? 0 : -ETIMEDOUT;
}

// Every client of the home that runs when the stop begins, whatever
// program it runs; a client that did not end (or may not be signalled)
// fails the stop with its cause.
ONDREL_API int32_t Orvane_Ondrel_Stop(void) {
    std::string home;
    if (int rc = Ondrel_Home(home); rc != 0) return rc;
    int32_t result = 0;
    for (pid_t pid : Client_Processes(home))
        if (int rc = End_Client(home, pid); rc != 0) result = rc;
    return result;
}
