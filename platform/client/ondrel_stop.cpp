// Stopping the client. Which process is the client: see client_process.h.
// A stop signals only clients of the home found in /proc (their command
// line, program and working folder), whatever the pid file says; a start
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
#include "path_setting.h"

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
    std::string home, program;
    pid_t pid = 0;
    Fd_Guard pidfd;

    bool Still_The_Client() const { return Is_Client_Process(pid, home, program); }
    bool Ended_Within(int ms) const {
        if (pidfd.Valid()) return ::Ended_Within(pidfd.Get(), ms);
        long long deadline = Monotonic_Ms() + ms;
        while (Still_The_Client()) {
            if (Monotonic_Ms() >= deadline) return false;
            Pause_Ms(kPollStepMs);
        }
        return true;
    }
    void Signal(int sig) const {
        if (pidfd.Valid()) syscall(SYS_pidfd_send_signal, pidfd.Get(), sig, nullptr, 0);
        else if (Still_The_Client()) kill(pid, sig);  // an old kernel: the check must do
    }
};

}  // namespace

int Open_Pidfd(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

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
int End_Client(const std::string& home, const std::string& program, pid_t pid) {
    Stop_Target client;
    client.home = home;
    client.program = program;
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
    client.Signal(SIGTERM);
    if (client.Ended_Within(kStopTermMs)) return 0;
    client.Signal(SIGKILL);
    return client.Ended_Within(kStopKillMs) ? 0 : -ETIMEDOUT;
}

ONDREL_API int32_t Orvane_Ondrel_Stop(void) {
    std::string home, program;
    if (int rc = Ondrel_Home(home); rc != 0) return rc;
    // Only helps to know the client: a bad setting leaves its file's name.
    if (Absolute_Path_Setting("ONDREL_PROGRAM", ONDREL_PROGRAM_DEFAULT, program) != 0) program.clear();
    int32_t result = 0;
    for (pid_t pid : Client_Processes(home, program))
        if (int rc = End_Client(home, program, pid); rc != 0) result = rc;
    return result;
}
