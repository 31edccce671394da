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
    int refused = 0;  // the errno of a refused signal

    bool Still_The_Client() const { return Is_Client_Process(pid, home); }
    bool Ended() const {
        if (pidfd.Valid()) return ::Ended_Within(pidfd.Get(), 0);
        return !Still_The_Client();
    }
    // Keeps the errno of a refused signal (EPERM: a client of another
    // user, which the caller may not signal).
    void Signal(int sig) {
        int rc = 0;
        if (pidfd.Valid()) rc = int(syscall(SYS_pidfd_send_signal, pidfd.Get(), sig, nullptr, 0));
        else if (Still_The_Client()) rc = kill(pid, sig);  // an old kernel: the check must do
        if (rc != 0 && errno != ESRCH) refused = errno;
    }
};

// Waits at most ms for every target that still runs to end, all at once;
// whether they all have.
bool All_Ended_Within(const std::vector<Stop_Target*>& targets, int ms) {
    long long deadline = Monotonic_Ms() + ms;
    for (;;) {
        if (std::all_of(targets.begin(), targets.end(), [](const Stop_Target* t) { return t->Ended(); })) return true;
        if (Monotonic_Ms() >= deadline) return false;
        Pause_Ms(kPollStepMs);
    }
}

// Those of targets that still run.
std::vector<Stop_Target*> Running(std::vector<Stop_Target>& targets) {
    std::vector<Stop_Target*> running;
    for (Stop_Target& t : targets)
        if (!t.Ended()) running.push_back(&t);
    return running;
}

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

// Asks each client to stop through its socket (only it, by its pid: an
// orphan has none), then SIGTERM, then SIGKILL: each step given to all of
// them at once and waited for once, so that many clients end within the
// bound of one.
int End_Client(const std::string& home, const std::vector<pid_t>& pids) {
    std::vector<Stop_Target> targets;
    for (pid_t pid : pids) {
        Stop_Target client;
        client.home = home;
        client.pid = pid;
        client.pidfd.Reset(Open_Pidfd(pid));
        if (!client.pidfd.Valid() && errno == ESRCH) continue;  // it has ended meanwhile
        // Checked again once pinned: the pidfd names that process, not a reused pid.
        if (!client.Still_The_Client()) continue;
        targets.push_back(std::move(client));
    }
    std::vector<Stop_Target*> asked;
    for (Stop_Target& client : targets) {
        Wire_Reply reply;
        Wire_Peer only;
        only.pid = client.pid;
        if (Wire_Exchange(Kept_Connection(), home, "STOP", reply, kStopAskMs, only) == 0) asked.push_back(&client);
    }
    if (!asked.empty()) All_Ended_Within(asked, kStopGraceMs);
    // One that refused a signal is not waited for.
    for (int sig : {SIGTERM, SIGKILL}) {
        std::vector<Stop_Target*> running;
        for (Stop_Target* client : Running(targets)) {
            if (client->refused != 0) continue;
            client->Signal(sig);
            if (client->refused == 0) running.push_back(client);
        }
        All_Ended_Within(running, sig == SIGTERM ? kStopTermMs : kStopKillMs);
    }
    int result = 0;
    for (Stop_Target* client : Running(targets)) result = client->refused != 0 ? -client->refused : -ETIMEDOUT;
    return result;
}

// Every client of the home that runs when the stop begins, whatever
// program it runs; a client that did not end (or may not be signalled)
// fails the stop with its cause.
ONDREL_API int32_t Orvane_Ondrel_Stop(void) {
    std::string home;
    if (int rc = Ondrel_Home(home); rc != 0) return rc;
    return End_Client(home, Client_Processes(home));
}
