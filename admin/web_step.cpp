#include "web_step.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "close_from.h"
#include "fd_guard.h"
#include "monotonic_ms.h"

extern char** environ;

namespace {

enum { kResultFd = 3, kReapGraceMs = 100 };

// Every signal back to its default, none blocked: the child starts clean
// of whatever root had set.
void Reset_Signals() {
    // An ignored signal and the blocked mask would outlast an exec. SIGKILL and SIGSTOP refuse the
    // change, which does no harm.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Root's environment strings overwritten where they lie (clearenv drops
// only the pointers to them), then dropped.
void Scrub_Environment() {
    for (char** entry = environ; entry && *entry; ++entry) memset(*entry, 0, strlen(*entry));
    clearenv();
}

// One pipe of the child's, which it owns: read into text until its end, at
// most cap bytes kept; at the cap it is closed (a writer then gets EPIPE).
struct Reader {
    int fd;
    size_t cap;
    std::string* text;
    bool full = false;  // it passed the cap
    ~Reader() { Close(); }
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    void Read_Once() {
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) return Close();
        size_t room = cap - text->size();
        text->append(buf, std::min(size_t(n), room));
        if (size_t(n) > room) full = true;
        if (text->size() >= cap) Close();
    }
};

// Whether child has ended, without reaping it; its group killed then, so
// that nothing it left in the group runs on (the pid cannot be reused
// before it is reaped).
bool Ended_Unreaped(pid_t child) {
    siginfo_t info;
    info.si_pid = 0;
    if (waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != child) return false;
    kill(-child, SIGKILL);
    return true;
}

// Waits for child and reads its pipes (which it closes) until the child has ended and both
// pipes are closed (or full), or the deadline passes, whichever is first;
// never a wait or read beyond the deadline. At the deadline it kills the
// child's process group and reaps the child only if it has ended within a
// short grace, without blocking: a child traced by another user is
// reported to its tracer first, for as long as the tracer likes.
Step_Result Collect(pid_t child, int out_fd, int result_fd, long long deadline) {
    Step_Result result;
    std::string report;
    Reader readers[2] = {{out_fd, kStepOutputCap, &result.output}, {result_fd, kStepResultCap, &report}};
    bool ended = false;
    for (long long left; (left = deadline - Monotonic_Ms()) > 0;) {
        if (!ended) ended = Ended_Unreaped(child);
        pollfd pfds[2];
        nfds_t count = 0;
        for (Reader& r : readers)
            if (r.fd >= 0) pfds[count++] = {r.fd, POLLIN, 0};
        if (ended && count == 0) break;
        if (count == 0) {
            Pause_Ms(int(std::min(left, 10LL)));
            continue;
        }
        if (poll(pfds, count, int(std::min(left, 20LL))) <= 0) continue;
        for (nfds_t i = 0; i < count; ++i) {
            if (!(pfds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            for (Reader& r : readers)
                if (r.fd == pfds[i].fd) r.Read_Once();
        }
    }
    kill(-child, SIGKILL);
    int wstatus = 0;
    if (!ended) {
        result.timed_out = true;
        long long grace = Monotonic_Ms() + kReapGraceMs;
        while (waitpid(child, &wstatus, WNOHANG) == 0 && Monotonic_Ms() < grace) Pause_Ms(5);
        return result;
    }
    waitpid(child, &wstatus, WNOHANG);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // A result cut at its cap, or left open by what outlived the child, is
    // no result.
    if (readers[1].full || readers[1].fd >= 0 || !Parse_Step_Values(report, result.values))
        result.malformed = true;
    return result;
}

// A pipe whose ends close on exec: pipe, then close-on-exec, not pipe2
// (glibc 2.9, above the package's floor): the program runs one thread, so
// no other forks in between.
bool Cloexec_Pipe(int fds[2]) {
    if (pipe(fds) != 0) return false;
    if (fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0 || fcntl(fds[1], F_SETFD, FD_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    return true;
}

bool Key_Char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }
bool Value_Char(char c) { return c >= 0x20 && c < 0x7f; }

// The child of a step: as user when it is given and the caller is root,
// else as the caller, with no_new_privs either way.
Step_Result Run_Step(const User_Identity* user, int deadline_ms, const std::function<int()>& body,
                     const std::vector<std::string>& env) {
    long long deadline = Monotonic_Ms() + deadline_ms;
    int out_fds[2], result_fds[2];
    if (!Cloexec_Pipe(out_fds)) return Step_Result();
    Fd_Guard read_end(out_fds[0]), write_end(out_fds[1]);
    if (!Cloexec_Pipe(result_fds)) return Step_Result();
    Fd_Guard result_read(result_fds[0]), result_write(result_fds[1]);
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return Step_Result();
    if (child == 0) {
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        setsid();
        Reset_Signals();
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0 || dup2(write_end.Get(), 1) < 0 || dup2(write_end.Get(), 2) < 0 ||
            dup2(result_write.Get(), kResultFd) < 0 || fcntl(kResultFd, F_SETFD, FD_CLOEXEC) != 0 ||
            dup2(null_fd, 0) < 0)
            _exit(126);
        Close_From(kResultFd + 1);
        Scrub_Environment();
        setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
        for (const std::string& entry : env) putenv(strdup(entry.c_str()));
        if (chdir("/") != 0) _exit(126);
        if (user && geteuid() == 0) {
            if (int rc = Become_User(*user); rc != 0) {
                fprintf(stderr, "cannot become %s: %s\n", user->name.c_str(), strerror(-rc));
                _exit(126);
            }
        } else if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
            _exit(126);
        }
        // Changing ids may have made it dumpable again.
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        fflush(nullptr);
        int rc = body();
        fflush(nullptr);
        _exit(rc);
    }
    write_end.Reset();
    result_write.Reset();
    return Collect(child, read_end.Release(), result_read.Release(), deadline);
}

}  // namespace

std::string Step_Result::Value(const std::string& key) const {
    auto found = values.find(key);
    return found == values.end() ? "" : found->second;
}

long long Step_Result::Number(const std::string& key, long long fallback) const {
    std::string text = Value(key);
    if (text.empty() || text.size() > 18) return fallback;
    size_t at = text[0] == '-' ? 1 : 0;
    if (at == text.size()) return fallback;
    for (size_t i = at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return fallback;
    return strtoll(text.c_str(), nullptr, 10);
}

bool Parse_Step_Values(const std::string& text, std::map<std::string, std::string>& values) {
    std::map<std::string, std::string> read;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) return values.clear(), false;
        size_t equals = text.find('=', at);
        if (equals == std::string::npos || equals >= end || equals == at) return values.clear(), false;
        std::string key = text.substr(at, equals - at), value = text.substr(equals + 1, end - equals - 1);
        if (!std::all_of(key.begin(), key.end(), Key_Char) || !std::all_of(value.begin(), value.end(), Value_Char) ||
            !read.emplace(key, value).second)
            return values.clear(), false;
        at = end + 1;
    }
    values.swap(read);
    return true;
}

void Step_Value(const std::string& key, const std::string& value) {
    std::string line = key + "=" + value + "\n";
    // A key or value out of form is sent as it is: the parser refuses it.
    for (size_t done = 0; done < line.size();) {
        ssize_t n = write(kResultFd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

void Step_Value(const std::string& key, long long value) { Step_Value(key, std::to_string(value)); }

// For use as a body's last call: it returns, with 127, only when execve fails. argv must not be
// empty, and argv[0] must be a path, as PATH is not searched.
int Exec_In_Step(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execve(args[0], args.data(), environ);
    fprintf(stderr, "%s: %s\n", argv[0].c_str(), strerror(errno));
    return 127;
}

Step_Result Run_Web_Step(const User_Identity& user, int deadline_ms, const std::function<int()>& body,
                         const std::vector<std::string>& env) {
    return Run_Step(&user, deadline_ms, body, env);
}

Step_Result Run_Step_As_Self(int deadline_ms, const std::function<int()>& body, const std::vector<std::string>& env) {
    return Run_Step(nullptr, deadline_ms, body, env);
}

Step_Result Run_Root_Program(const std::vector<std::string>& argv, int deadline_ms) {
    long long deadline = Monotonic_Ms() + deadline_ms;
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return Step_Result();
    if (child == 0) {
        setpgid(0, 0);
        Reset_Signals();
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0 || dup2(null_fd, 0) < 0) _exit(126);
        Close_From(3);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    setpgid(child, child);
    return Collect(child, -1, -1, deadline);
}
