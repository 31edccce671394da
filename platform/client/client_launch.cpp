#include "client_launch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "close_from.h"
#include "group_access.h"
#include "log_time.h"
#include "monotonic_ms.h"
#include "ondrel_control.h"
#include "open_regular.h"
#include "platform_contract.h"

namespace {

enum { kLogTrimBytes = 64 * 1024 };  // a longer log moves to ondrel.log.1 at the next launch

// The line that the launched process writes when the log cannot move
// aside, made before the fork (the C library's messages are not for a
// forked child): its start and end, and the words for each error number.
struct Log_Cut_Line {
    std::string head, tail;
    std::vector<std::string> reasons;  // by error number
};

Log_Cut_Line Make_Log_Cut_Line(const std::string& log, const std::string& old_log) {
    Log_Cut_Line line;
    line.head = Log_Time() + " ondrel: cannot move " + log + " to " + old_log + " (";
    line.tail = "), so its older lines were dropped\n";
    for (int error = 0; error < 256; ++error) line.reasons.push_back(strerror(error));
    return line;
}

// In the launched process, as the client's user: the log, moved aside
// first when it has grown over kLogTrimBytes. When it cannot move (a
// folder at ondrel.log.1, say), it is cut in place, with one line that
// says why, so that it never grows without bound. A descriptor or a
// negative errno.
int Open_Log(const char* log, const char* old_log, const Group_Access& access, const Log_Cut_Line& cut) {
    int fd = Open_Regular_At(AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND, 0600);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > kLogTrimBytes) {
        if (rename(log, old_log) == 0) {
            close(fd);
            fd = Open_Regular_At(AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND, 0600);
        } else {
            int error = errno;
            const std::string& reason = cut.reasons[size_t(error) < cut.reasons.size() ? size_t(error) : 0];
            if (ftruncate(fd, 0) == 0 && (write(fd, cut.head.data(), cut.head.size()) < 0 ||
                                          write(fd, reason.data(), reason.size()) < 0 ||
                                          write(fd, cut.tail.data(), cut.tail.size()) < 0)) {
                close(fd);
                return -errno;
            }
        }
    }
    return With_Group_Access(fd, access);
}

// Reads what the launched process reported before its execve, waiting at
// most timeout_ms: 0 once it has run the client (the report's end closed
// by the exec), the negative errno of the step that failed, or -ETIMEDOUT.
// The launched process is the client's user's from its drop on, and that
// user may stop it there: the wait is root's, so it has a bound.
int Launch_Report(int fd, int timeout_ms) {
    long long deadline = Monotonic_Ms() + timeout_ms;
    for (;;) {
        pollfd ready = {fd, POLLIN, 0};
        int polled = poll(&ready, 1, int(std::max(0LL, deadline - Monotonic_Ms())));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return -ETIMEDOUT;
        break;
    }
    int error = 0;
    ssize_t got;
    while ((got = read(fd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    return got == ssize_t(sizeof error) && error < 0 ? error : 0;
}

// In the process in between, root's: descriptors 0 to 2 on /dev/null, its
// channel to the caller on 3, the report's end on 4, and none other, so
// that neither it nor the launched process holds the caller's terminal,
// pipes or sockets while it runs. false when one cannot be set.
bool Keep_Only_Launch_Descriptors(int& channel, int& report) {
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return false;
    // Above 4 first, so that neither lands on the other's number below.
    int channel_high = fcntl(channel, F_DUPFD_CLOEXEC, 5), report_high = fcntl(report, F_DUPFD_CLOEXEC, 5);
    if (channel_high < 0 || report_high < 0) return false;
    if (dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0 || dup2(null_fd, 2) < 0 || dup3(channel_high, 3, O_CLOEXEC) < 0 ||
        dup3(report_high, 4, O_CLOEXEC) < 0)
        return false;
    Close_From(5);
    channel = 3;
    report = 4;
    return true;
}

}  // namespace

int Make_Client_Home(const std::string& home, const Client_User& user) {
    if (mkdir(home.c_str(), 0700) != 0) return errno == EEXIST ? 0 : -errno;
    if (!user.drop) return 0;
    Fd_Guard made(open(home.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.Valid() || fchown(made.Get(), user.identity.uid, user.identity.gid) != 0) return -errno;
    return 0;
}

int Launch_Client(const std::string& home, const std::string& program, const Client_User& user, Fd_Guard& launched,
                  int report_ms) {
    // Everything the launched process needs is made here: between fork and
    // execve it calls only async-signal-safe functions.
    const std::string log = Client_Path(home, kClientLogName), old_log = Client_Path(home, kClientOldLogName);
    const std::string marker =
        Log_Time() + kClientLogStartMarker + program + " --home " + home + " as " + user.identity.name + "\n";
    const Group_Access access = Group_Access_Of(home);
    const Log_Cut_Line cut = Make_Log_Cut_Line(log, old_log);
    int ends[2], report_ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -errno;
    Fd_Guard ours(ends[0]), theirs(ends[1]);
    if (pipe2(report_ends, O_CLOEXEC) != 0) return -errno;
    Fd_Guard report_in(report_ends[0]), report_out(report_ends[1]);
    pid_t child = fork();
    if (child < 0) return -errno;
    if (child == 0) {
        setsid();
        // The guards' descriptors move or close here: none is closed again.
        int channel = theirs.Release(), report_end = report_out.Release();
        ours.Release();
        report_in.Release();
        if (!Keep_Only_Launch_Descriptors(channel, report_end)) _exit(126);
        pid_t daemon = fork();
        if (daemon != 0) {
            // Tells the caller the client's pid, and waits until it lets go.
            close(report_end);
            char done;
            if (write(channel, &daemon, sizeof daemon) == ssize_t(sizeof daemon))
                while (read(channel, &done, 1) < 0 && errno == EINTR) {
                }
            _exit(0);
        }
        // The launcher's channel is not the client's: held here, a client
        // stopped before its execve would keep the launcher, root's, waiting
        // after its caller has gone.
        close(channel);
        auto fail = [&](int error) {
            if (write(report_end, &error, sizeof error) < 0) _exit(126);
            _exit(126);
        };
        if (int rc = Drop_To_Client_User(user); rc != 0) fail(rc);
        int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null_fd < 0) fail(-errno);
        int log_fd = Open_Log(log.c_str(), old_log.c_str(), access, cut);
        if (log_fd < 0) fail(log_fd);
        if (write(log_fd, marker.data(), marker.size()) < 0) fail(-errno);
        // The report's end, above standard error and out of the way of the
        // three below it, is descriptor 3 until the execve closes it.
        int report = fcntl(report_end, F_DUPFD_CLOEXEC, 3);
        if (report < 0 || dup2(null_fd, 0) < 0 || dup2(log_fd, 1) < 0 || dup2(log_fd, 2) < 0) fail(-errno);
        if (report != 3 && dup3(report, 3, O_CLOEXEC) < 0) fail(-errno);
        Close_From(4);
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const char* argv[] = {kClientProgramName, "--home", home.c_str(), nullptr};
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
    int reported = got == ssize_t(sizeof daemon) && daemon > 0 ? Launch_Report(report_in.Get(), report_ms) : 0;
    // One that has not run the client by then never will: it goes, while
    // the process in between, which has not reaped it, keeps its pid its.
    if (reported == -ETIMEDOUT) {
        kill(daemon, SIGKILL);
        launched.Reset();
    }
    ours.Reset();
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (reported != 0) return reported;
    return got == ssize_t(sizeof daemon) && daemon > 0 ? 0 : -EAGAIN;
}
