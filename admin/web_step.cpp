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

// Every signal back to its default, none blocked: the child starts clean
// of whatever root had set.
void Reset_Signals() {
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Waits for child until the deadline, reading its output from out_fd (-1:
// none) meanwhile; then kills its process group whatever happened, so that
// nothing it left behind runs on.
Step_Result Collect(pid_t child, int out_fd, long long deadline) {
    Step_Result result;
    char buf[4096];
    int wstatus = 0;
    bool ended = false;
    while (!ended) {
        long long left = deadline - Monotonic_Ms();
        if (left <= 0) break;
        if (out_fd >= 0) {
            pollfd pfd = {out_fd, POLLIN, 0};
            int ready = poll(&pfd, 1, int(left < 50 ? left : 50));
            if (ready > 0) {
                ssize_t n = read(out_fd, buf, sizeof buf);
                if (n > 0) {
                    size_t room = kStepOutputCap - std::min<size_t>(result.output.size(), kStepOutputCap);
                    result.output.append(buf, std::min(size_t(n), room));
                } else if (n == 0) {
                    out_fd = -1;  // every writer has closed it
                }
            }
        } else {
            Pause_Ms(int(left < 10 ? left : 10));
        }
        pid_t got = waitpid(child, &wstatus, WNOHANG);
        if (got == child) ended = true;
    }
    kill(-child, SIGKILL);
    if (!ended) {
        result.timed_out = true;
        waitpid(child, &wstatus, 0);
        return result;
    }
    // What it wrote just before it ended.
    while (out_fd >= 0) {
        pollfd pfd = {out_fd, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0) break;
        ssize_t n = read(out_fd, buf, sizeof buf);
        if (n <= 0) break;
        size_t room = kStepOutputCap - std::min<size_t>(result.output.size(), kStepOutputCap);
        result.output.append(buf, std::min(size_t(n), room));
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

}  // namespace

namespace {

// The child of a step: as user when it is given and the caller is root,
// else as the caller, with no_new_privs either way.
Step_Result Run_Step(const User_Identity* user, int deadline_ms, const std::function<int()>& body,
                     const std::vector<std::string>& env) {
    long long deadline = Monotonic_Ms() + deadline_ms;
    int pipe_fds[2];
    // pipe, then close-on-exec, not pipe2 (glibc 2.9, above the package's
    // floor): the program runs one thread, so no other forks in between.
    if (pipe(pipe_fds) != 0) return Step_Result();
    if (fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC) != 0 || fcntl(pipe_fds[1], F_SETFD, FD_CLOEXEC) != 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return Step_Result();
    }
    Fd_Guard read_end(pipe_fds[0]), write_end(pipe_fds[1]);
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return Step_Result();
    if (child == 0) {
        setsid();
        Reset_Signals();
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(write_end.Get(), 1) < 0 || dup2(write_end.Get(), 2) < 0)
            _exit(126);
        Close_From(3);
        clearenv();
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
        fflush(nullptr);
        int rc = body();
        fflush(nullptr);
        _exit(rc);
    }
    write_end.Reset();
    return Collect(child, read_end.Get(), deadline);
}

}  // namespace

Step_Result Run_Web_Step(const User_Identity& user, int deadline_ms, const std::function<int()>& body,
                         const std::vector<std::string>& env) {
    return Run_Step(&user, deadline_ms, body, env);
}

Step_Result Run_Step_As_Self(int deadline_ms, const std::function<int()>& body, const std::vector<std::string>& env) {
    return Run_Step(nullptr, deadline_ms, body, env);
}

int Exec_In_Step(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execve(args[0], args.data(), environ);
    fprintf(stderr, "%s: %s\n", argv[0].c_str(), strerror(errno));
    return 127;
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
    return Collect(child, -1, deadline);
}
