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
//
// Who the client runs as: a caller that is not root launches it as itself.
// Root launches it as $ONDREL_USER, else ONDREL_USER_DEFAULT (the web
// server's user): the launched process takes that user's groups, group and
// user for good (and no new privileges) before it opens anything, so every
// file that the client makes is that user's, and nothing that reaches its
// socket acts as root. A missing home is made 0700 and given to that user.
// When root starts and ONDREL_USER is set but empty or not a plain name, or
// names no user, the start fails with -EINVAL; when it names root, -EPERM.
// Nothing runs as root then.
//
// What root opens in the home (a folder that the web group may write):
// only ondrel.lock, the start lock, with Open_Regular_At (no link
// followed, a FIFO or any other kind refused at once, never waited on, a
// hard link refused), and only a lock file of its own is given the home's
// mode and group. The log is opened by the launched process, as the
// client's user.
//
// The client's log, <home>/ondrel.log: each launch first moves a log over
// kLogTrimBytes to ondrel.log.1 (replacing an older one), then writes one
// line
//   2026-12-21T10:00:00Z ondrel: start of PROGRAM --home HOME as USER
// and the client writes below it. So what the client said during the last
// start is every line after the last line whose second word is "ondrel:"
// and third "start":
//   awk '$2 == "ondrel:" && $3 == "start" { n = NR; delete l } n { l[NR] = $0 }
//        END { for (i = n + 1; i <= NR; i++) print l[i] }' HOME/ondrel.log
//
// Which process is the client: see client_process.h. A stop signals only
// clients of the home found in /proc (their command line, program and
// working folder), whatever the pid file says; a start that finds no
// holder of the pid-file lock first ends any client of the home that /proc
// shows (one whose home was deleted under it), so that one home never has
// two.
#include "ondrel.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "client_process.h"
#include "fd_guard.h"
#include "group_access.h"
#include "interfaces.h"
#include "lock_with_deadline.h"
#include "log_time.h"
#include "monotonic_ms.h"
#include "ondrel_wire.h"
#include "open_regular.h"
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
    kLogTrimBytes = 64 * 1024,  // a longer log moves to ondrel.log.1 at the next launch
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

// Closes every descriptor from first up. The system call by number: the C
// library's close_range is newer than the oldest one that we build for.
void Close_From(int first) {
    if (syscall(__NR_close_range, unsigned(first), ~0U, 0) == 0) return;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) {
        for (int fd = first; fd < 65536; ++fd) close(fd);
        return;
    }
    std::vector<int> open_fds;
    while (dirent* entry = readdir(fds)) {
        int fd = atoi(entry->d_name);
        if (fd >= first && fd != dirfd(fds)) open_fds.push_back(fd);
    }
    closedir(fds);
    for (int fd : open_fds) close(fd);
}

// Who the launched client runs as (see the top of this file).
struct Client_User {
    bool drop = false;  // root launches: the client becomes this user
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// 0 with user filled, or -EINVAL / -EPERM as the top of this file says.
int Client_User_Of(Client_User& user) {
    user = Client_User();
    user.name = "uid " + std::to_string(geteuid());
    if (geteuid() != 0) return 0;
    const char* setting = getenv("ONDREL_USER");
    user.name = setting ? setting : ONDREL_USER_DEFAULT;
    if (user.name.empty() || user.name[0] == '-' || user.name.find_first_of("/:\n") != std::string::npos) return -EINVAL;
    passwd entry, *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(user.name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return -EINVAL;
    if (found->pw_uid == 0) return -EPERM;
    user.drop = true;
    user.uid = found->pw_uid;
    user.gid = found->pw_gid;
    int count = 64;
    for (;;) {
        user.groups.resize(size_t(count));
        int asked = count;
        if (getgrouplist(user.name.c_str(), user.gid, user.groups.data(), &count) >= 0) break;
        if (count <= asked) count = asked * 2;
    }
    user.groups.resize(size_t(count));
    return 0;
}

// In the launched process: becomes the client's user for good, or stays
// the caller when it is not root. Only async-signal-safe calls. 0 or a
// negative errno.
int Become(const Client_User& user) {
    if (!user.drop) return 0;
    if (setgroups(user.groups.size(), user.groups.data()) != 0) return -errno;
    if (setresgid(user.gid, user.gid, user.gid) != 0 || setresuid(user.uid, user.uid, user.uid) != 0) return -errno;
    uid_t real, effective, saved;
    if (setuid(0) == 0 || getresuid(&real, &effective, &saved) != 0 || real != user.uid || effective != user.uid ||
        saved != user.uid)
        return -EPERM;  // root could come back: launch nothing
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -errno;
    return 0;
}

// Makes a missing home 0700; root gives it to the client's user. 0 or a
// negative errno.
int Make_Home(const std::string& home, const Client_User& user) {
    if (mkdir(home.c_str(), 0700) != 0) return errno == EEXIST ? 0 : -errno;
    if (!user.drop) return 0;
    Fd_Guard made(open(home.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.Valid() || fchown(made.Get(), user.uid, user.gid) != 0) return -errno;
    return 0;
}

// In the launched process, as the client's user: the log, moved aside
// first when it has grown over kLogTrimBytes. A descriptor or a negative
// errno.
int Open_Log(const char* log, const char* old_log, const Group_Access& access) {
    int fd = Open_Regular_At(AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND, 0600);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > kLogTrimBytes && rename(log, old_log) == 0) {
        close(fd);
        fd = Open_Regular_At(AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    if (fd < 0) return fd;
    if (int rc = Apply_Group_Access(fd, access); rc != 0) {
        close(fd);
        return rc;
    }
    return fd;
}

// Reads what the launched process reported before its execve: 0 once it
// has run the client (the report's end closed by the exec), or the negative
// errno of the step that failed.
int Launch_Report(int fd) {
    int error = 0;
    ssize_t got;
    while ((got = read(fd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    return got == ssize_t(sizeof error) && error < 0 ? error : 0;
}

// Starts the daemon detached from the caller: its own session, as the
// client's user, standard input on /dev/null, output to <home>/ondrel.log,
// none of the caller's other descriptors (a CGI caller's output pipe must
// close when it exits). The process in between stays the daemon's parent
// until the caller holds a pidfd of the daemon, so that its pid names it
// even if it has already exited. Returns 0 with launched set to that pidfd
// (left invalid on a kernel without pidfds), or a negative errno: the
// launched process's own when it could not become the client's user, open
// the log or run the program (-EACCES for a home or program that the
// client's user may not use; -ELOOP, -EINVAL or -EMLINK for a log that is a
// link, a FIFO or another wrong kind).
int Spawn(const std::string& home, const std::string& program, const Client_User& user, Fd_Guard& launched) {
    // Everything the launched process needs is made here: between fork and
    // execve it calls only async-signal-safe functions.
    const std::string log = home + "/ondrel.log", old_log = log + ".1";
    const std::string marker = Log_Time() + " ondrel: start of " + program + " --home " + home + " as " + user.name + "\n";
    const Group_Access access = Group_Access_Of(home);
    int ends[2], report_ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -errno;
    Fd_Guard ours(ends[0]), theirs(ends[1]);
    if (pipe2(report_ends, O_CLOEXEC) != 0) return -errno;
    Fd_Guard report_in(report_ends[0]), report_out(report_ends[1]);
    pid_t child = fork();
    if (child < 0) return -errno;
    if (child == 0) {
        setsid();
        pid_t daemon = fork();
        if (daemon != 0) {
            // Tells the caller the daemon's pid, and waits until it lets go.
            ours.Reset();
            report_in.Reset();
            report_out.Reset();
            char done;
            if (write(theirs.Get(), &daemon, sizeof daemon) == ssize_t(sizeof daemon))
                while (read(theirs.Get(), &done, 1) < 0 && errno == EINTR) {
                }
            _exit(0);
        }
        auto fail = [&](int error) {
            if (write(report_out.Get(), &error, sizeof error) < 0) _exit(126);
            _exit(126);
        };
        if (int rc = Become(user); rc != 0) fail(rc);
        int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null_fd < 0) fail(-errno);
        int log_fd = Open_Log(log.c_str(), old_log.c_str(), access);
        if (log_fd < 0) fail(log_fd);
        if (write(log_fd, marker.data(), marker.size()) < 0) fail(-errno);
        // The report's end, above standard error and out of the way of the
        // three below it, is descriptor 3 until the execve closes it.
        int report = fcntl(report_out.Get(), F_DUPFD_CLOEXEC, 3);
        if (report < 0 || dup2(null_fd, 0) < 0 || dup2(log_fd, 1) < 0 || dup2(log_fd, 2) < 0) fail(-errno);
        if (report != 3 && dup3(report, 3, O_CLOEXEC) < 0) fail(-errno);
        Close_From(4);
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const char* argv[] = {"ondreld", "--home", home.c_str(), nullptr};
        const char* envp[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
        execve(program.c_str(), const_cast<char**>(argv), const_cast<char**>(envp));
        int error = -errno;
        if (write(3, &error, sizeof error) < 0) _exit(127);
        _exit(127);
    }
    theirs.Reset();
    report_out.Reset();
    pid_t daemon = -1;
    ssize_t got;
    while ((got = read(ours.Get(), &daemon, sizeof daemon)) < 0 && errno == EINTR) {
    }
    if (got == ssize_t(sizeof daemon) && daemon > 0) launched.Reset(Open_Pidfd(daemon));
    int reported = got == ssize_t(sizeof daemon) && daemon > 0 ? Launch_Report(report_in.Get()) : 0;
    ours.Reset();
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (reported != 0) return reported;
    return got == ssize_t(sizeof daemon) && daemon > 0 ? 0 : -EAGAIN;
}

// Ends one client that runs now: asks it to stop through its socket (only
// it, by its pid: an orphan has none), then SIGTERM, then SIGKILL, each
// waited for. 0, or -ETIMEDOUT when it outlived them all.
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
    if (Wire_Exchange(Link(), home, "STOP", reply, kStopAskMs, pid) == 0 && client.Ended_Within(kStopGraceMs)) return 0;
    client.Signal(SIGTERM);
    if (client.Ended_Within(kStopTermMs)) return 0;
    client.Signal(SIGKILL);
    return client.Ended_Within(kStopKillMs) ? 0 : -ETIMEDOUT;
}

// Serialises starts by several callers at once: an flock on
// <home>/ondrel.lock, waited for at most kStartLockTimeoutMs.
int Lock_Starts(const std::string& home, Fd_Guard& lock) {
    int opened = Open_Regular_At(AT_FDCWD, (home + "/ondrel.lock").c_str(), O_RDONLY | O_CREAT, 0600);
    if (opened < 0) return opened;
    lock.Reset(opened);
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
    Client_User user;
    if (int rc = Client_User_Of(user); rc != 0) return rc;
    int ping = Ping(home, kPingTimeoutMs);
    if (ping == 0 || ping == -ENAMETOOLONG) return ping;  // a home whose socket path can't exist
    if (access(program.c_str(), X_OK) != 0) return ONDREL_NOT_INSTALLED;
    if (int rc = Make_Home(home, user); rc != 0) return rc;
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
            // A client of this home that holds no pid-file lock lost its
            // home under it: it goes before another one comes.
            for (pid_t orphan : Client_Processes(home, program))
                if (int rc = End_Client(home, program, orphan); rc != 0) return rc;
            if (int rc = Spawn(home, program, user, launched); rc != 0) return rc;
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
    std::string home, program;
    if (int rc = Ondrel_Home(home); rc != 0) return rc;
    // Only helps to know the client: a bad setting leaves its file's name.
    if (Absolute_Path_Setting("ONDREL_PROGRAM", ONDREL_PROGRAM_DEFAULT, program) != 0) program.clear();
    int32_t result = 0;
    for (pid_t pid : Client_Processes(home, program))
        if (int rc = End_Client(home, program, pid); rc != 0) result = rc;
    return result;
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
    // A missing or unreadable file, or one that is no regular file (opening
    // it never waits on a FIFO), reads as "".
    Fd_Guard file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    std::string text;
    if (file.Valid()) Read_Small_File(file.Get(), text);
    return Interfaces_Use_Dhcp(text) ? 1 : 0;
}
