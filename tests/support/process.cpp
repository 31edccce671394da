/*
 * Runs child processes under a deadline, keeps scratch folders, and finds and ends leftover
 * processes. Run_Process prepares everything before the fork, then collects both outputs until
 * they close or time runs out, and reaps the child last. The daemon helpers find processes through
 * /proc, so these need not be children of the test; End_Child_Group uses waitpid and works on a
 * direct child only.
 */
#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Does one read per call, so the caller polls between reads. End of file or a real error clears
// the flag; EINTR and EAGAIN leave it set for another try.
void Drain(int fd, std::string& into, bool& open_flag) {
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
        into.append(buf, size_t(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        open_flag = false;
}

}  // namespace

// Throws when a pipe, the user lookup or the fork fails. Failures in the child show as exit
// statuses instead: 126 when it cannot become the user, 127 when the program cannot be executed.
Run_Result Run_Process(const std::vector<std::string>& argv, const Env& env, const Run_Options& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the spare pipe ends out of the program. If it held the write end of its
    // own standard input, it would never see end of file there.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    std::vector<std::string> env_text;
    for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
    if (!env.count("PATH")) env_text.push_back("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
#ifdef ORVANE_SANITIZE
    // Preloaded doubles and shims come before the sanitizer runtime.
    if (env.count("LD_PRELOAD") && !env.count("ASAN_OPTIONS")) env_text.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
    // These point into the strings' own buffers, so no string may be added to either vector from
    // here on.
    std::vector<char*> env_ptrs, argv_ptrs;
    for (auto& e : env_text) env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& a : argv_copy) argv_ptrs.push_back(a.data());
    argv_ptrs.push_back(nullptr);

    uid_t uid = 0;
    gid_t gid = 0;
    // Looked up before the fork, so that an unknown user is an exception here and not a child's
    // exit status.
    if (!options.user.empty()) {
        const passwd* account = getpwnam(options.user.c_str());
        if (!account) throw std::runtime_error("no user " + options.user);
        uid = account->pw_uid;
        gid = account->pw_gid;
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + strerror(errno));
    if (pid == 0) {
        // Its own group lets the kill at the deadline reach the child's descendants too.
        setpgid(0, 0);
        // The groups must change before the user: after setuid the process no longer has the right
        // to change them.
        if (!options.user.empty() && (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // An ignored signal stays ignored across execve, and this process ignores SIGPIPE after
        // its first run.
        signal(SIGPIPE, SIG_DFL);
        execve(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
        _exit(127);
    }
    close(in_pipe[0]);
    // While this process held a write end, the reads below would never reach end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A child that ends without reading its input must make the write fail, not kill the test
    // program.
    signal(SIGPIPE, SIG_IGN);
    if (!options.input.empty()) {
        // Inputs in these tests are small enough for the pipe buffer.
        ssize_t written = write(in_pipe[1], options.input.data(), options.input.size());
        (void)written;
    }
    int keep_in = options.keep_stdin_open ? in_pipe[1] : -1;
    if (!options.keep_stdin_open) close(in_pipe[1]);

    Run_Result result;
    bool out_open = true, err_open = true;
    auto deadline = start + std::chrono::milliseconds(options.timeout_ms);
    // Waits for both outputs to close, not for the child's exit: a descendant that still holds one
    // keeps the run going up to the deadline.
    while (out_open || err_open) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{out_pipe[0], short(out_open ? POLLIN : 0), 0}, {err_pipe[0], short(err_open ? POLLIN : 0), 0}};
        if (poll(fds, 2, int(left.count())) < 0 && errno != EINTR) break;
        if (fds[0].revents) Drain(out_pipe[0], result.out, out_open);
        if (fds[1].revents) Drain(err_pipe[0], result.err, err_open);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (keep_in >= 0) close(keep_in);
    // After a timeout the status stays -1, while signal normally shows the SIGKILL.
    if (WIFEXITED(status) && !result.timed_out) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

Temp_Dir::Temp_Dir(Reach reach) {
    const char* base = reach == Private ? getenv("TMPDIR") : nullptr;
    // The build tree's mark, by which the suite's last test finds what its
    // tests left running.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvane-test-" ORVANE_TEST_TAG "-XXXXXX";
    // Replaces the X's in place, so pattern then holds the real path. The folder is made with mode
    // 0700.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (reach == Shared && chmod(path_.c_str(), 0755) != 0) throw std::runtime_error("cannot open " + path_ + " to all");
}

Temp_Dir::~Temp_Dir() {
    // FTW_DEPTH visits a folder after its contents, as remove needs it empty. FTW_PHYS does not
    // follow symbolic links, so what they point to outside the folder stays.
    nftw(path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

// A file that cannot be opened reads as "", which Daemons_For relies on for /proc entries that are
// no process or have just gone.
std::string Read_File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write_File(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool File_Exists(const std::string& path) {
    struct stat st;
    // Follows symbolic links, so a dangling link counts as absent.
    return stat(path.c_str(), &st) == 0;
}

bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    // "7 (sh) S" reads as state S, so alive; a process that is gone has no file and gives false.
    if (!(stat >> pid_text >> name >> state)) return false;
    return state != "Z";
}

std::vector<pid_t> Daemons_For(const std::string& home) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        std::string cmdline = Read_File(std::string("/proc/") + entry->d_name + "/cmdline");
        // Arguments in cmdline end with a zero byte. As spaces they let the search end in a blank,
        // so that /tmp/a does not match /tmp/ab, even as the last argument.
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        // An entry such as "self" becomes pid 0, which Alive turns down.
        if (cmdline.find("--home " + home + " ") != std::string::npos && Alive(atoi(entry->d_name)))
            found.push_back(atoi(entry->d_name));
    }
    closedir(proc);
    return found;
}

std::string End_Daemons_For(const std::string& home) {
    std::vector<pid_t> left = Daemons_For(home);
    if (left.empty()) return "";
    std::string pids;
    for (pid_t pid : left) {
        kill(pid, SIGKILL);
        pids += " " + std::to_string(pid);
    }
    // Looks up to 500 times at 10 ms intervals, about 5 seconds, since waitpid cannot wait for
    // processes that are not children.
    for (int i = 0; i < 500 && !Daemons_For(home).empty(); ++i) usleep(10000);
    return "processes of " + home + " still ran after the test's stop and were killed:" + pids;
}

std::string End_Child_Group(pid_t leader, int ms) {
    // A negative pid signals the whole group, so the child must already lead one.
    kill(-leader, SIGTERM);
    for (int waited = 0; waited < ms; waited += 10) {
        // This also reaps the leader, so its pid must not be used after the return.
        if (waitpid(leader, nullptr, WNOHANG) == leader) return "";
        usleep(10000);
    }
    kill(-leader, SIGKILL);
    // SIGKILL cannot be caught, so this wait needs no time limit of its own.
    waitpid(leader, nullptr, 0);
    return "process " + std::to_string(leader) + " did not end within " + std::to_string(ms) + " ms of its SIGTERM and was killed";
}
