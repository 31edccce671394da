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

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fd_guard.h"
#include "group_access.h"
#include "lock_with_deadline.h"
#include "interfaces.h"
#include "monotonic_ms.h"
#include "ondrel_wire.h"
#include "path_setting.h"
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
pid_t Running_Pid(const std::string& home) {
    Fd_Guard file(open(Ondrel_Pid_Path(home).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) return 0;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(file.Get(), F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return 0;
    return lock.l_pid;
}

bool Wait_Until_Stopped(const std::string& home, int ms) {
    long long deadline = Monotonic_Ms() + ms;
    while (Running_Pid(home) != 0) {
        if (Monotonic_Ms() >= deadline) return false;
        Pause_Ms(kPollStepMs);
    }
    return true;
}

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

// Sends sig to the daemon of home, only while it holds the pid-file lock.
// A pidfd pins the process first, and the lock is checked again after, so
// a pid that was reused in between is never signalled.
void Signal_Daemon(const std::string& home, int sig) {
    pid_t pid = Running_Pid(home);
    if (pid == 0) return;
    Fd_Guard pidfd(int(syscall(SYS_pidfd_open, pid, 0)));
    bool no_pidfds = !pidfd.Valid() && errno == ENOSYS;
    if (Running_Pid(home) != pid) return;
    if (pidfd.Valid()) syscall(SYS_pidfd_send_signal, pidfd.Get(), sig, nullptr, 0);
    else if (no_pidfds) kill(pid, sig);  // an old kernel: the check above must do
}

// Starts the daemon detached from the caller: its own session, standard
// input on /dev/null, output to <home>/ondrel.log, none of the caller's
// other descriptors (a CGI caller's output pipe must close when it exits).
int Spawn(const std::string& home, const std::string& program) {
    pid_t child = fork();
    if (child < 0) return -errno;
    if (child == 0) {
        setsid();
        if (fork() != 0) _exit(0);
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
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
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
    if (Ping(home, kPingTimeoutMs) == 0) return 0;  // another caller started it meanwhile
    if (Running_Pid(home) == 0) {
        if (int rc = Spawn(home, program); rc != 0) return rc;
    }
    long long deadline = Monotonic_Ms() + kStartTimeoutMs;
    for (;;) {
        int left = int(deadline - Monotonic_Ms());
        if (left <= 0) return -ETIMEDOUT;
        if (Ping(home, left < kPingTimeoutMs ? left : kPingTimeoutMs) == 0) return 0;
        Pause_Ms(kPollStepMs);
    }
}

ONDREL_API int32_t Orvane_Ondrel_Stop(void) {
    std::string home;
    if (int rc = Ondrel_Home(home); rc != 0) return rc;
    if (Running_Pid(home) == 0) return 0;
    Wire_Reply reply;
    if (Wire_Exchange(Link(), home, "STOP", reply, kStopAskMs) == 0 && Wait_Until_Stopped(home, kStopGraceMs)) return 0;
    Signal_Daemon(home, SIGTERM);
    if (Wait_Until_Stopped(home, kStopTermMs)) return 0;
    Signal_Daemon(home, SIGKILL);
    return Wait_Until_Stopped(home, kStopKillMs) ? 0 : -ETIMEDOUT;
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
