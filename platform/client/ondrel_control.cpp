// Client control library: the seven operations of ondrel.h against the
// stand-in client daemon (ondreld).
//
// Settings (the library's own, never a request's): the client's home folder
// is $ONDREL_HOME or ONDREL_HOME_DEFAULT; the client program is
// $ONDREL_PROGRAM or ONDREL_PROGRAM_DEFAULT; DHCP is read from
// $ONDREL_INTERFACES or /etc/network/interfaces. A variable that is set
// but empty or relative fails the call with -EINVAL.
//
// A home folder whose group may write it is shared with that group: the
// start lock and the log get mode 0660 and the home's group (see
// group_access.h), as the daemon's own files do.
#include "ondrel.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fd_guard.h"
#include "group_access.h"
#include "interfaces.h"
#include "lock_with_deadline.h"
#include "monotonic_ms.h"
#include "ondrel_wire.h"
#include "path_setting.h"
#include "pid_lock.h"
#include "read_small_file.h"
#include "utf8.h"

#define ONDREL_API extern "C" __attribute__((visibility("default")))

namespace {

enum {
    kPingTimeoutMs = 1000,
    kStartTimeoutMs = 5000,      // from spawning the daemon to its first answer
    kStartLockTimeoutMs = 5000,  // waiting for another caller's start
    kStopAskMs = 1000,           // the stop request itself
    kStopGraceMs = 3000,         // after the stop request was taken
    kStopTermMs = 2000,          // after SIGTERM
    kStopKillMs = 1000,          // after SIGKILL
    kPollStepMs = 20,
};

// The pid of the process that holds the daemon's lock, or 0 when none does
// (no pid file, or a stale one).
pid_t Running_Pid(const std::string& home) { return Pid_Lock_Holder(Ondrel_Pid_Path(home)); }

int Open_Pidfd(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

// Waits at most ms for the process of pidfd to end; true once it has.
bool Ended_Within(int pidfd, int ms) {
    long long deadline = Monotonic_Ms() + ms;
    for (;;) {
        pollfd ended = {pidfd, POLLIN, 0};
        int ready = poll(&ended, 1, int(std::max(0LL, deadline - Monotonic_Ms())));
        if (ready >= 0 || errno != EINTR) return ready > 0;
    }
}

// The client that a stop ends: the process that held the pid-file lock when
// the stop began, pinned by a pidfd, so that neither a client that another
// caller starts meanwhile nor a reused pid is ever waited for or signalled.
// On a kernel without pidfds, the pid alone, while it holds the lock.
struct Stop_Target {
    std::string home;
    pid_t pid = 0;
    Fd_Guard pidfd;

    bool Ended_Within(int ms) const {
        if (pidfd.Valid()) return ::Ended_Within(pidfd.Get(), ms);
        long long deadline = Monotonic_Ms() + ms;
        while (Running_Pid(home) == pid) {
            if (Monotonic_Ms() >= deadline) return false;
            Pause_Ms(kPollStepMs);
        }
        return true;
    }
    void Signal(int sig) const {
        if (pidfd.Valid()) syscall(SYS_pidfd_send_signal, pidfd.Get(), sig, nullptr, 0);
        else if (Running_Pid(home) == pid) kill(pid, sig);  // an old kernel: the check must do
    }
};

// The one connection of this process to the daemon, kept for every call
// that follows (Wire_Exchange makes a new one after a fork, a stop or a
// restart of the daemon).
Wire_Link& Link() {
    static Wire_Link link;
    return link;
}

int Ping(const std::string& home, int timeout_ms) {
    Wire_Reply reply;
    int rc = Wire_Exchange(Link(), home, "PING", reply, timeout_ms);
    return rc != 0 ? rc : reply.status;
}

// Closes every descriptor from 3 up. The system call by number: the C
// library's close_range is newer than the oldest one that we build for.
void Close_From_3() {
    if (syscall(__NR_close_range, 3, ~0U, 0) == 0) return;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) {
        for (int fd = 3; fd < 65536; ++fd) close(fd);
        return;
    }
    std::vector<int> open_fds;
    while (dirent* entry = readdir(fds)) {
        int fd = atoi(entry->d_name);
        if (fd >= 3 && fd != dirfd(fds)) open_fds.push_back(fd);
    }
    closedir(fds);
    for (int fd : open_fds) close(fd);
}

// Starts the daemon detached from the caller: its own session, standard
// input on /dev/null, output to <home>/ondrel.log, none of the caller's
// other descriptors (a CGI caller's output pipe must close when it exits).
// The process in between stays the daemon's parent until the caller holds
// a pidfd of the daemon, so that its pid names it even if it has already
// exited. Returns 0 with launched set to that pidfd (left invalid on a
// kernel without pidfds), or a negative errno.
int Spawn(const std::string& home, const std::string& program, Fd_Guard& launched) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -errno;
    Fd_Guard ours(ends[0]), theirs(ends[1]);
    pid_t child = fork();
    if (child < 0) return -errno;
    if (child == 0) {
        setsid();
        pid_t daemon = fork();
        if (daemon != 0) {
            // Tells the caller the daemon's pid, and waits until it lets go.
            ours.Reset();
            char done;
            if (write(theirs.Get(), &daemon, sizeof daemon) == ssize_t(sizeof daemon))
                while (read(theirs.Get(), &done, 1) < 0 && errno == EINTR) {
                }
            _exit(0);
        }
        int null_fd = open("/dev/null", O_RDONLY);
        int log_fd = open((home + "/ondrel.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
        if (null_fd < 0 || log_fd < 0 || Apply_Group_Access(log_fd, Group_Access_Of(home)) != 0) _exit(1);
        dup2(null_fd, 0);
        dup2(log_fd, 1);
        dup2(log_fd, 2);
        Close_From_3();
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const char* argv[] = {"ondreld", "--home", home.c_str(), nullptr};
        const char* envp[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
        execve(program.c_str(), const_cast<char**>(argv), const_cast<char**>(envp));
        _exit(127);
    }
    theirs.Reset();
    pid_t daemon = -1;
    ssize_t got;
    while ((got = read(ours.Get(), &daemon, sizeof daemon)) < 0 && errno == EINTR) {
    }
    if (got == ssize_t(sizeof daemon) && daemon > 0) launched.Reset(Open_Pidfd(daemon));
    ours.Reset();
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return got == ssize_t(sizeof daemon) && daemon > 0 ? 0 : -EAGAIN;
}

// Serialises starts by several callers at once: an flock on
// <home>/ondrel.lock, waited for at most kStartLockTimeoutMs.
int Lock_Starts(const std::string& home, Fd_Guard& lock) {
    lock.Reset(open((home + "/ondrel.lock").c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.Valid()) return -errno;
    if (int rc = Apply_Group_Access(lock.Get(), Group_Access_Of(home)); rc != 0) return rc;
    return Lock_With_Deadline(lock.Get(), kStartLockTimeoutMs);
}

int Exchange_Status(const char* request, Wire_Reply& reply) {
    std::string home;
    if (int rc = Ondrel_Home(home); rc != 0) return rc;
    int rc = Wire_Exchange(Link(), home, request, reply);
    return rc != 0 ? rc : reply.status;
}

// Copies value into a field of size bytes, cut at a character boundary so
// that a cut text stays UTF-8.
void Copy_Text(char* field, size_t size, const std::string& value) {
    size_t n = Utf8_Cut_Length(value, size - 1);
    memcpy(field, value.data(), n);
    field[n] = '\0';
}

int32_t Number(const std::string& text) {
    long long value = strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

}  // namespace

ONDREL_API int32_t Orvane_Ondrel_Start(void) {
    std::string home, program;
    if (int rc = Ondrel_Home(home); rc != 0) return rc;
    if (int rc = Absolute_Path_Setting("ONDREL_PROGRAM", ONDREL_PROGRAM_DEFAULT, program); rc != 0) return rc;
    int ping = Ping(home, kPingTimeoutMs);
    if (ping == 0 || ping == -ENAMETOOLONG) return ping;  // a home whose socket path can't exist
    if (access(program.c_str(), X_OK) != 0) return ONDREL_NOT_INSTALLED;
    if (mkdir(home.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
    Fd_Guard lock;
    if (int rc = Lock_Starts(home, lock); rc != 0) return rc;
    // A client on its way out holds the pid-file lock for a moment after it
    // has stopped answering: look again until it has gone, then launch one,
    // and only one, as the one launched takes the lock a little after it
    // begins.
    bool launched_one = false;
    Fd_Guard launched;
    long long deadline = Monotonic_Ms() + kStartTimeoutMs;
    for (;;) {
        int left = int(deadline - Monotonic_Ms());
        if (Ping(home, std::clamp(left, 1, int(kPingTimeoutMs))) == 0) return 0;
        if (!launched_one && Running_Pid(home) == 0) {
            if (int rc = Spawn(home, program, launched); rc != 0) return rc;
            launched_one = true;
            continue;
        }
        // The launched client has ended, and no other holds the lock.
        if (launched.Valid() && Ended_Within(launched.Get(), 0) && Running_Pid(home) == 0) return ONDREL_EXITED_AT_START;
        if (Monotonic_Ms() >= deadline) return -ETIMEDOUT;
        Pause_Ms(kPollStepMs);
    }
}

ONDREL_API int32_t Orvane_Ondrel_Stop(void) {
    Stop_Target client;
    if (int rc = Ondrel_Home(client.home); rc != 0) return rc;
    client.pid = Running_Pid(client.home);
    if (client.pid == 0) return 0;
    client.pidfd.Reset(Open_Pidfd(client.pid));
    if (!client.pidfd.Valid() && errno == ESRCH) return 0;  // it has ended meanwhile
    // Checked again once pinned: the pidfd names the holder, not a reused pid.
    if (Running_Pid(client.home) != client.pid) return 0;
    Wire_Reply reply;
    if (Wire_Exchange(Link(), client.home, "STOP", reply, kStopAskMs, client.pid) == 0 &&
        client.Ended_Within(kStopGraceMs))
        return 0;
    client.Signal(SIGTERM);
    if (client.Ended_Within(kStopTermMs)) return 0;
    client.Signal(SIGKILL);
    return client.Ended_Within(kStopKillMs) ? 0 : -ETIMEDOUT;
}

ONDREL_API int32_t Orvane_Ondrel_Unbind(void) {
    Wire_Reply reply;
    return Exchange_Status("UNBIND", reply);
}

ONDREL_API int32_t Orvane_Ondrel_Get_Information(_ONDREL_INFO_* info) {
    if (!info) return -EINVAL;
    Wire_Reply reply;
    if (int rc = Exchange_Status("INFO", reply); rc != 0) return rc;
    auto field = [&](const char* key) {
        auto it = reply.fields.find(key);
        return it == reply.fields.end() ? std::string() : it->second;
    };
    info->register_status = Number(field("register_status"));
    info->network_status = Number(field("network_status"));
    info->bind_status = Number(field("bind_status"));
    info->disk_status = Number(field("disk_status"));
    info->ever_bind_status = Number(field("ever_bind_status"));
    Copy_Text(info->activate_key, sizeof info->activate_key, field("activate_key"));
    Copy_Text(info->version, sizeof info->version, field("version"));
    Copy_Text(info->user, sizeof info->user, field("user"));
    return 0;
}

ONDREL_API int32_t Orvane_Download_Folder(char** folder) {
    if (!folder) return -EINVAL;
    Wire_Reply reply;
    int rc = Exchange_Status("FOLDER", reply);
    *folder = strdup(rc == 0 ? reply.fields["download_folder"].c_str() : "");
    return *folder ? rc : -ENOMEM;
}

ONDREL_API const char* Orvane_Get_Flow_Status(void) {
    static char step[256];
    Wire_Reply reply;
    if (Exchange_Status("FLOW", reply) != 0) return "not running";
    Copy_Text(step, sizeof step, reply.fields["step"]);
    return step;
}

ONDREL_API int32_t Orvane_Is_Used_Dhcp(void) {
    std::string path;
    if (int rc = Absolute_Path_Setting("ONDREL_INTERFACES", "/etc/network/interfaces", path); rc != 0) return rc;
    return Interfaces_Use_Dhcp(Read_Small_File(path, Links::Follow)) ? 1 : 0;
}
