// The web server's user's steps as root's program runs them: the child
// holds nothing of root's (terminal, session, environment, descriptors,
// ids) and ends by root's deadline whatever it does.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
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
    // The saved id counts as well: a saved uid of 0 would let the process take root back.
    getresuid(&r, &e, &s);
    getresgid(&rg, &eg, &sg);
    printf("uids=%u,%u,%u\ngids=%u,%u,%u\n", r, e, s, rg, eg, sg);
    printf("setuid0=%d\n", setuid(0));
    printf("no_new_privs=%d\n", prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0));
    printf("tty=%d\n", open("/dev/tty", O_RDWR) >= 0 ? 1 : 0);
    printf("session_leader=%d\n", getsid(0) == getpid() ? 1 : 0);
    char c;
    // read gives 0 only at end of file; on an open, silent input it would block until the
    // deadline.
    printf("stdin_eof=%d\n", read(0, &c, 1) == 0 ? 1 : 0);
    int fds = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) fds += entry->d_name[0] != '.';
        closedir(dir);
    }
    // With just 0, 1 and 2 open the loop counts four entries, and 4 - 1 gives the expected 3.
    printf("fds=%d\n", fds - 1);  // less the one opendir holds
    std::string env;

    for (char** v = environ; *v; ++v) env += std::string(*v) + ";";
    printf("env=%s\n", env.c_str());
    // A value other than 0 or 1, so the test can tell that the function's own return value became
    // the status.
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
    // The newline added to each text closes the match, so "fds=3" is not found in "fds=31".
    for (const std::string& line :
         {"uids=" + ids + "," + ids + "," + ids, "gids=" + gids + "," + gids + "," + gids, std::string("setuid0=-1"),
          std::string("no_new_privs=1"), std::string("tty=0"), std::string("session_leader=1"), std::string("stdin_eof=1"),
          std::string("fds=3"), std::string("env=PATH=/usr/sbin:/usr/bin:/sbin:/bin;STEP_ONLY=1;")})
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
