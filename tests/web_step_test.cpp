// The web server's user's steps as root's program runs them: the child
// holds nothing of root's (terminal, session, environment, descriptors,
// ids) and ends by root's deadline whatever it does.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "monotonic_ms.h"
#include "web_step.h"

// Runs small functions as steps in a child process under the web server's user, and programs as
// root, then checks what comes back: status, captured output and whether the deadline passed. The
// steps report on themselves through standard output, which the parent reads as the result's
// output. The tests that switch user are skipped without root; the last one runs either way.
extern char** environ;

namespace {

// EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns a
// value.
User_Identity Web_User() {
    User_Identity user;
    EXPECT_EQ(Look_Up_User("www-data", user), 0);
    return user;
}

// A macro because GTEST_SKIP returns from the function it stands in, which must be the test
// itself.
#define NEEDS_ROOT() \
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the step drops to the web server's user"

// What the child sees of itself, one "key=value" a line.
int Describe_Self() {
    uid_t r, e, s;
    gid_t rg, eg, sg;
    getresuid(&r, &e, &s);
    getresgid(&rg, &eg, &sg);
    printf("uids=%u,%u,%u\ngids=%u,%u,%u\n", r, e, s, rg, eg, sg);
    printf("setuid0=%d\n", setuid(0));
    printf("no_new_privs=%d\n", prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0));
    printf("dumpable=%d\n", prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
    printf("tty=%d\n", open("/dev/tty", O_RDWR) >= 0 ? 1 : 0);
    printf("session_leader=%d\n", getsid(0) == getpid() ? 1 : 0);
    char c;
    printf("stdin_eof=%d\n", read(0, &c, 1) == 0 ? 1 : 0);
    int fds = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) fds += entry->d_name[0] != '.';
        closedir(dir);
    }
    printf("fds=%d\n", fds - 1);  // less the one opendir holds
    printf("fd3_cloexec=%d\n", fcntl(3, F_GETFD) == FD_CLOEXEC ? 1 : 0);
    std::string env;

    for (char** v = environ; *v; ++v) env += std::string(*v) + ";";
    printf("env=%s\n", env.c_str());
    return 7;
}

}  // namespace

TEST(WebStep, TheChildHoldsNothingOfRoots) {
    NEEDS_ROOT();
    User_Identity user = Web_User();
    // A descriptor of root's that a careless fork would hand on.
    int leaked = open("/etc/passwd", O_RDONLY);
    ASSERT_GE(leaked, 0);
    setenv("ROOTS_SECRET", "x", 1);
    Step_Result result = Run_Web_Step(user, 5000, Describe_Self, {"STEP_ONLY=1"});
    close(leaked);
    unsetenv("ROOTS_SECRET");
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 7);
    std::string ids = std::to_string(user.uid), gids = std::to_string(user.gid);
    for (const std::string& line :
         {"uids=" + ids + "," + ids + "," + ids, "gids=" + gids + "," + gids + "," + gids, std::string("setuid0=-1"),
          std::string("no_new_privs=1"), std::string("dumpable=0"), std::string("tty=0"), std::string("session_leader=1"),
          std::string("stdin_eof=1"), std::string("fds=4"), std::string("fd3_cloexec=1"), std::string("env=PATH=/usr/sbin:/usr/bin:/sbin:/bin;STEP_ONLY=1;")})
        EXPECT_NE(result.output.find(line + "\n"), std::string::npos) << line << "\n" << result.output;
}

TEST(WebStep, TheDeadlineIsRootsWhateverTheChildDoes) {
    NEEDS_ROOT();
    User_Identity user = Web_User();
    // The child stops itself, and leaves a grandchild that ignores SIGTERM
    // and holds the output pipe: root still ends both at its deadline.
    long long began = Monotonic_Ms();
    Step_Result result = Run_Web_Step(user, 700, [&] {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            signal(SIGTERM, SIG_IGN);
            for (;;) pause();
        }
        printf("%d\n", grandchild);
        // Output to a pipe is buffered, and the child is killed while stopped, so without this the
        // grandchild's pid would be lost.
        fflush(stdout);
        raise(SIGSTOP);
        return 0;
    });
    long long took = Monotonic_Ms() - began;
    EXPECT_TRUE(result.timed_out);
    EXPECT_FALSE(result.Ok());
    EXPECT_GE(took, 700);
    EXPECT_LT(took, 3000);
    pid_t grandchild = pid_t(atoi(result.output.c_str()));
    // Empty output makes atoi give 0 and a failed fork prints -1; neither names a process to look
    // up.
    ASSERT_GT(grandchild, 0);
    // Killed with its group: gone, or a zombie until init reaps it.
    auto ended = [&] {
        FILE* stat = fopen(("/proc/" + std::to_string(grandchild) + "/stat").c_str(), "r");
        if (!stat) return true;
        char state = 0;
        // Skips the pid and the bracketed name, so the one value stored, and counted, is the state
        // letter.
        int scanned = fscanf(stat, "%*d (%*[^)]) %c", &state);
        fclose(stat);
        return scanned == 1 && state == 'Z';
    };
    // A kill takes effect a moment after it is sent, hence up to 2 seconds of looking every 10 ms.
    long long until = Monotonic_Ms() + 2000;
    while (!ended() && Monotonic_Ms() < until) Pause_Ms(10);
    EXPECT_TRUE(ended()) << "the grandchild still runs";
}

TEST(WebStep, OutputIsCappedAndStatusesPassOn) {
    NEEDS_ROOT();
    User_Identity user = Web_User();
    Step_Result flood = Run_Web_Step(user, 5000, [] {
        std::string block(65536, 'x');
        // 16 blocks of 65536 bytes make 1048576, more than a pipe holds by default, so the child
        // finishes in time only if it is not left blocked on a full pipe.
        for (int i = 0; i < 16; ++i)
            if (write(1, block.data(), block.size()) < 0) return 3;
        return 0;
    });
    EXPECT_FALSE(flood.timed_out);
    EXPECT_EQ(flood.output.size(), size_t(kStepOutputCap));
    struct Case {
        int status;
    } cases[] = {{0}, {1}, {125}};
    for (const Case& c : cases) {
        Step_Result ended = Run_Web_Step(user, 5000, [&] { return c.status; });
        EXPECT_EQ(ended.status, c.status);
        // Only status 0 counts as Ok; 1 and 125 come through unchanged.
        EXPECT_EQ(ended.Ok(), c.status == 0);
    }
    Step_Result killed = Run_Web_Step(user, 5000, [] {
        raise(SIGKILL);
        return 0;
    });
    // A death by signal is told as a shell does it: SIGKILL is 9, so the status is 137.
    EXPECT_EQ(killed.status, 128 + SIGKILL);
}

TEST(WebStep, RootsOwnProgramEndsByItsDeadline) {
    long long began = Monotonic_Ms();
    Step_Result slept = Run_Root_Program({"/bin/sleep", "30"}, 300);
    EXPECT_TRUE(slept.timed_out);
    EXPECT_LT(Monotonic_Ms() - began, 3000);
    EXPECT_EQ(Run_Root_Program({"/bin/true"}, 5000).status, 0);
    // 127 is also the shell's status for a command that is not found.
    EXPECT_EQ(Run_Root_Program({"/nonexistent/program"}, 5000).status, 127);
}

// Root's environment strings are gone from the child's memory, not only
// its pointers: one from the process's start and one set since.
TEST(WebStep, RootsEnvironmentStringsAreOverwritten) {
    NEEDS_ROOT();
    setenv("ROOTS_SECRET", "s3cret-value", 1);
    const char* set_since = getenv("ROOTS_SECRET");
    const char* from_start = getenv("PATH");
    ASSERT_NE(set_since, nullptr);
    ASSERT_NE(from_start, nullptr);
    std::string path_value = from_start;
    Step_Result result = Run_Web_Step(Web_User(), 5000, [&] {
        printf("set_since=%s\nfrom_start=%s\n", set_since, from_start);
        return 0;
    });
    unsetenv("ROOTS_SECRET");
    ASSERT_TRUE(result.Ok()) << result.output;
    EXPECT_NE(result.output.find("set_since=\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("from_start=\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(path_value), std::string::npos) << result.output;
}

// A step whose program the web user traces with a tracer that never waits:
// the killed child stays the tracer's zombie, and root moves on at its
// deadline all the same.
struct Traced_Run {
    bool attached = false;  // the tracer attached before the deadline
    bool timed_out = false;
    long long took = 0;     // ms
};

// One step of deadline_ms whose program hands its pid to a tracer (as the
// web user) through a FIFO, which wakes the tracer at once; the tracer
// attaches (which stops the program) and says so.
Traced_Run Run_Traced_Step(const User_Identity& user, int deadline_ms) {
    Traced_Run run;
    char folder[] = "/tmp/web-step-trace.XXXXXX";
    if (!mkdtemp(folder) || chown(folder, user.uid, user.gid) != 0) return run;
    const std::string fifo = std::string(folder) + "/pid", attached = std::string(folder) + "/attached";
    if (mkfifo(fifo.c_str(), 0600) != 0 || chown(fifo.c_str(), user.uid, user.gid) != 0) return run;
    pid_t tracer = fork();
    if (tracer < 0) return run;
    if (tracer == 0) {
        if (Become_User(user) != 0) _exit(1);
        FILE* f = fopen(fifo.c_str(), "r");
        int pid = 0;
        if (f && fscanf(f, "%d", &pid) == 1 && pid > 0 && ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) == 0) {
            FILE* mark = fopen(attached.c_str(), "w");
            if (mark) fclose(mark);
        }
        for (;;) pause();
    }
    long long began = Monotonic_Ms();
    Step_Result result = Run_Web_Step(user, deadline_ms, [&] {
        // The program the step runs, as check's loader probe runs one.
        return Exec_In_Step({"/bin/sh", "-c", "echo $$ >" + fifo + " && exec sleep 30"});
    });
    run.took = Monotonic_Ms() - began;
    run.timed_out = result.timed_out;
    run.attached = access(attached.c_str(), F_OK) == 0;
    kill(tracer, SIGKILL);
    waitpid(tracer, nullptr, 0);
    // With the tracer gone, the zombie of a traced step (this process's
    // only child now) is this process's to reap.
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    unlink(fifo.c_str());
    unlink(attached.c_str());
    rmdir(folder);
    return run;
}

TEST(WebStep, ATracedStepEndsByTheDeadline) {
    NEEDS_ROOT();
    // Under qemu-user, which implements no ptrace, no one can trace a step.
    pid_t probe = fork();
    if (probe == 0) _exit(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 1);
    int probed = 0;
    waitpid(probe, &probed, 0);
    if (!WIFEXITED(probed) || WEXITSTATUS(probed) != 0) GTEST_SKIP() << "this machine offers no ptrace";
    User_Identity user = Web_User();
    // A machine too busy to run the woken tracer within the deadline gets
    // a longer one; each run must end by its own.
    Traced_Run run;
    int deadline = 0;
    for (int ms : {1500, 5000, 15000}) {
        deadline = ms;
        run = Run_Traced_Step(user, ms);
        if (run.attached) break;
    }
    ASSERT_TRUE(run.attached) << "the tracer did not attach to the step within its deadline, not even of 15 s";
    EXPECT_TRUE(run.timed_out);
    EXPECT_LT(run.took, deadline + 2500);
}

// What outlives the step and keeps its output open (processes of sessions
// of their own, out of the group that root kills) writes without end:
// root reads no more than the cap (the writers, told so by EPIPE, say how
// much they wrote), and no longer than the deadline.
TEST(WebStep, AnEndlessWriterIsReadWithinTheDeadlineAndTheCap) {
    NEEDS_ROOT();
    User_Identity user = Web_User();
    char folder[] = "/tmp/web-step-writers.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(chown(folder, user.uid, user.gid), 0);
    const std::string tally = std::string(folder) + "/tally";
    long long began = Monotonic_Ms();
    Step_Result result = Run_Web_Step(user, 1500, [&] {
        // The writers begin once their pids are written; the step ends once
        // one of them is told EPIPE, that is once root closed the output.
        int go[2], told[2];
        if (pipe(go) != 0 || pipe(told) != 0) return 1;
        printf("writers=");
        fflush(stdout);
        for (int i = 0; i < 3; ++i) {
            pid_t writer = fork();
            if (writer == 0) {
                setsid();
                signal(SIGPIPE, SIG_IGN);
                char c;
                close(go[1]);
                if (read(go[0], &c, 1) != 0) _exit(1);
                std::string block(65536, 'y');
                long long wrote = 0;
                for (ssize_t n; (n = write(1, block.data(), block.size())) > 0;) wrote += n;
                FILE* out = fopen(tally.c_str(), "a");
                if (out) fprintf(out, "%lld\n", wrote), fclose(out);
                if (write(told[1], "e", 1) != 1) _exit(1);
                _exit(0);
            }
            printf("%d ", writer);
        }
        printf("\n");
        fflush(stdout);
        close(go[1]);
        close(told[1]);
        char c;
        return read(told[0], &c, 1) == 1 ? 0 : 1;
    });
    long long took = Monotonic_Ms() - began;
    std::vector<pid_t> writers;
    const char* at = result.output.c_str() + strlen("writers=");
    for (int i = 0; i < 3; ++i) {
        char* end;
        long pid = strtol(at, &end, 10);
        if (end == at || pid <= 0) break;
        writers.push_back(pid_t(pid));
        at = end;
    }
    // Each has ended, or ends now.
    long long until = Monotonic_Ms() + 2000;
    for (pid_t writer : writers)
        while (kill(writer, 0) == 0 && Monotonic_Ms() < until) Pause_Ms(10);
    for (pid_t writer : writers) kill(writer, SIGKILL);
    long long wrote = 0;
    if (FILE* in = fopen(tally.c_str(), "r")) {
        for (long long n; fscanf(in, "%lld", &n) == 1;) wrote += n;
        fclose(in);
    }
    unlink(tally.c_str());
    rmdir(folder);
    ASSERT_EQ(writers.size(), 3u) << result.output.substr(0, 60);
    EXPECT_LT(took, 4000);
    EXPECT_FALSE(result.timed_out) << "no writer was told EPIPE: root did not close the output at its cap";
    EXPECT_EQ(result.status, 0);
    // Root kept the cap exactly: the pids, then what the writers wrote.
    EXPECT_EQ(result.output.size(), size_t(kStepOutputCap));
    EXPECT_EQ(result.output.find_first_not_of('y', result.output.find('\n') + 1), std::string::npos);
    // What root read (its last read's excess included) and what the pipe
    // held when root closed it, no more: root stopped at its cap.
    int probe[2];
    ASSERT_EQ(pipe(probe), 0);
    long long held = fcntl(probe[0], F_GETPIPE_SZ);
    close(probe[0]);
    close(probe[1]);
    if (held <= 0) held = kStepOutputCap;
    EXPECT_GE(wrote, kStepOutputCap - (long long)result.output.find('\n') - 1);
    EXPECT_LE(wrote, kStepOutputCap + 4096 + held) << "root read on past its cap";
}

// The one result format: what a body reports comes back as values; any
// other content of the result pipe makes the whole result refused.
TEST(WebStep, TheResultIsKeyValueLinesAndAnythingElseIsRefused) {
    NEEDS_ROOT();
    User_Identity user = Web_User();
    Step_Result good = Run_Web_Step(user, 5000, [] {
        Step_Value("errno", 13);
        Step_Value("mode", "140755");
        Step_Value("words", "a value, with spaces = and signs");
        return 0;
    });
    ASSERT_TRUE(good.Ok()) << good.output;
    EXPECT_EQ(good.Number("errno"), 13);
    EXPECT_EQ(good.Value("mode"), "140755");
    EXPECT_EQ(good.Value("words"), "a value, with spaces = and signs");
    EXPECT_EQ(good.Number("missing", -5), -5);
    EXPECT_EQ(good.Number("words", -5), -5);
    struct Case {
        const char* name;
        std::string raw;
    } cases[] = {
        {"no line feed at its end", "errno=13"},
        {"no equals sign", "errno 13\n"},
        {"an empty key", "=13\n"},
        {"a key in capitals", "ERRNO=13\n"},
        {"a key twice", "errno=13\nerrno=2\n"},
        {"a control character in a value", "words=a\033[2Jb\n"},
        {"a byte above ASCII in a value", "words=\xc2\x9b\n"},
        {"an empty line", "errno=13\n\n"},
        {"over the cap", std::string(kStepResultCap + 10, 'a')},
    };
    for (const Case& c : cases) {
        Step_Result bad = Run_Web_Step(user, 5000, [&] {
            size_t done = 0;
            while (done < c.raw.size()) {
                ssize_t n = write(3, c.raw.data() + done, c.raw.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            return 0;
        });
        EXPECT_TRUE(bad.malformed) << c.name;
        EXPECT_FALSE(bad.Ok()) << c.name;
        EXPECT_TRUE(bad.values.empty()) << c.name;
    }
}
