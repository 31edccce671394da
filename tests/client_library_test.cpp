// The client control library against the real stand-in client daemon.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <chrono>
#include <fstream>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "daemon_state.h"
#include "ondrel.h"
#include "ondrel_wire.h"
#include "pid_lock.h"
#include "installed_package.h"
#include "process.h"
#include "unix_address.h"
#include "wait_for_text.h"

namespace {

class ClientLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = dir_.file("home");
        Set_Nas_Client_Settings(home_);
    }
    // Whatever the test did, no process of its home outlives it.
    void TearDown() override {
        Set_Nas_Client_Settings(home_);
        Orvane_Ondrel_Stop();
        EXPECT_EQ(End_Daemons_For(home_), "");
    }
    pid_t Daemon_Pid() const { return atoi(Read_File(home_ + "/ondrel.pid").c_str()); }
    int Ctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ONDRELCTL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        Run_Result r = Run_Process(argv, Nas_Client_Settings(home_));
        // What it said, so that a failure names its cause.
        if (r.exit_status != 0) std::cerr << "ondrelctl " << args[0] << " exited " << r.exit_status << ": " << r.err;
        return r.exit_status;
    }
    _ONDREL_INFO_ Info(int expected_result = 0) {
        _ONDREL_INFO_ info;
        memset(&info, 0, sizeof info);
        EXPECT_EQ(Orvane_Ondrel_Get_Information(&info), expected_result);
        return info;
    }
    // Makes the home as its test needs it; the client's, when root starts
    // the client as the web server's user.
    void Make_Home() const {
        ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
        Give_To_Client(home_);
    }
    static void Give_To_Client(const std::string& path) {
        if (geteuid() != 0) return;
        const passwd* client = getpwnam(kWebUser);
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(chown(path.c_str(), client->pw_uid, client->pw_gid), 0) << path;
    }
    // The daemon's socket, for tests that play a peer or a daemon themselves.
    sockaddr_un Socket_Address() const {
        sockaddr_un addr;
        EXPECT_EQ(Unix_Address(Ondrel_Socket_Path(home_), addr), 0);
        return addr;
    }
    // Plays the client at the home's socket for one request: reads it, waits
    // delay_ms, sends reply and hangs up. The caller joins the thread, then
    // closes listener.
    std::thread Fake_Client(int& listener, const std::string& reply, int delay_ms = 0) const {
        unlink(Ondrel_Socket_Path(home_).c_str());
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = Socket_Address();
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(listener, 4), 0);
        return std::thread([fd = listener, reply, delay_ms] {
            int conn = accept(fd, nullptr, nullptr);
            char buf[256];
            ssize_t got = read(conn, buf, sizeof buf);
            (void)got;
            usleep(useconds_t(delay_ms) * 1000);
            for (size_t sent = 0; sent < reply.size();) {
                ssize_t n = send(conn, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += size_t(n);
            }
            close(conn);
        });
    }

    // Shared: a client that root starts runs as the web server's user.
    Temp_Dir dir_{Temp_Dir::Shared};
    std::string home_;
};

TEST_F(ClientLibrary, StartTwiceStopTwice) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    pid_t first = Daemon_Pid();
    EXPECT_TRUE(Alive(first));
    EXPECT_EQ(Orvane_Ondrel_Start(), 0);
    EXPECT_EQ(Daemon_Pid(), first);
    EXPECT_EQ(Daemons_For(home_).size(), 1u);
    struct stat st;
    ASSERT_EQ(stat(home_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(Ondrel_Socket_Path(home_).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(Orvane_Ondrel_Stop(), 0);
    EXPECT_FALSE(Alive(first));
    EXPECT_EQ(Orvane_Ondrel_Stop(), 0);
}

TEST_F(ClientLibrary, StoppedClientAnswers) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    ASSERT_EQ(Orvane_Ondrel_Stop(), 0);
    Info(-ECONNREFUSED);
    EXPECT_STREQ(Orvane_Get_Flow_Status(), "not running");
    EXPECT_EQ(Orvane_Ondrel_Unbind(), -ECONNREFUSED);
    char* folder = nullptr;
    EXPECT_EQ(Orvane_Download_Folder(&folder), -ECONNREFUSED);
    ASSERT_NE(folder, nullptr);
    EXPECT_STREQ(folder, "");
    free(folder);
}

TEST_F(ClientLibrary, FlowOfBindingAndUnbinding) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    _ONDREL_INFO_ info = Info();
    EXPECT_EQ(info.register_status, 0);
    EXPECT_EQ(info.network_status, 1);
    EXPECT_EQ(info.bind_status, 0);
    EXPECT_EQ(info.ever_bind_status, 0);
    EXPECT_EQ(strlen(info.activate_key), 9u);
    EXPECT_STREQ(info.version, "1.0.0-standin");
    EXPECT_STREQ(Orvane_Get_Flow_Status(), "initializing");
    char* folder = nullptr;
    EXPECT_EQ(Orvane_Download_Folder(&folder), 0);
    EXPECT_EQ(std::string(folder), home_ + "/downloads");
    free(folder);

    ASSERT_EQ(Ctl({"step", "next"}), 0);
    EXPECT_STREQ(Orvane_Get_Flow_Status(), "checking_network");
    ASSERT_EQ(Ctl({"bind", "alice"}), 0);
    EXPECT_STREQ(Orvane_Get_Flow_Status(), "ready");
    // The state survives a restart.
    ASSERT_EQ(Orvane_Ondrel_Stop(), 0);
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    info = Info();
    EXPECT_EQ(info.bind_status, 1);
    EXPECT_EQ(info.ever_bind_status, 1);
    EXPECT_STREQ(info.user, "alice");
    EXPECT_STREQ(info.activate_key, "");

    ASSERT_EQ(Ctl({"server", "down"}), 0);
    EXPECT_EQ(Orvane_Ondrel_Unbind(), -EHOSTUNREACH);
    EXPECT_EQ(Info().bind_status, 1);
    ASSERT_EQ(Ctl({"server", "up"}), 0);
    EXPECT_EQ(Orvane_Ondrel_Unbind(), 0);
    info = Info();
    EXPECT_EQ(info.bind_status, 0);
    EXPECT_EQ(info.ever_bind_status, 1);
    EXPECT_STREQ(info.user, "");
    EXPECT_NE(info.activate_key[0], '\0');

    ASSERT_EQ(Ctl({"network", "down"}), 0);
    EXPECT_EQ(Info().network_status, 0);
    EXPECT_NE(Ctl({"set", "bind_status", "x"}), 0);
    // An unknown field is refused with the list of the fields there are.
    Run_Result unknown = Run_Process({ONDRELCTL_BIN, "set", "nonsense", "1"}, Nas_Client_Settings(home_));
    EXPECT_EQ(unknown.exit_status, 1);
    EXPECT_NE(unknown.err.find("no field \"nonsense\""), std::string::npos) << unknown.err;
    for (size_t i = 0; i < kDaemonFieldCount; ++i)
        EXPECT_NE(unknown.err.find(kDaemonFields[i].name), std::string::npos) << unknown.err;
}

// A change that the client cannot save fails with the save's own error,
// which its log names too; the client keeps what it had.
TEST_F(ClientLibrary, ChangeThatCannotBeSavedSaysWhy) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    ASSERT_EQ(Ctl({"bind", "alice"}), 0);
    ASSERT_EQ(chmod(home_.c_str(), 0500), 0);
    EXPECT_EQ(Orvane_Ondrel_Unbind(), -EACCES);
    ASSERT_EQ(chmod(home_.c_str(), 0700), 0);
    EXPECT_STREQ(Info().user, "alice");
    std::string log = Read_File(home_ + "/ondrel.log");
    EXPECT_NE(log.find("ondreld: note: cannot save " + home_ + "/state: Permission denied"), std::string::npos) << log;
    EXPECT_EQ(Orvane_Ondrel_Unbind(), 0);
}

// The disk is ready only while the download folder is there, a folder
// reached without a symbolic link; a start makes it again.
TEST_F(ClientLibrary, DiskStatusFollowsTheDownloadFolder) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    const std::string downloads = home_ + "/downloads";
    const struct {
        const char* label;
        std::function<void()> make;
    } cases[] = {
        {"missing", [] {}},
        {"a file", [&] { Write_File(downloads, "x"); }},
        {"a link to a folder", [&] { ASSERT_EQ(symlink(home_.c_str(), downloads.c_str()), 0); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Info().disk_status, 1) << c.label;
        ASSERT_EQ(Run_Process({"/bin/rm", "-rf", downloads}, {}).exit_status, 0);
        c.make();
        EXPECT_EQ(Info().disk_status, 0) << c.label;
        ASSERT_EQ(Orvane_Ondrel_Stop(), 0);
        ASSERT_EQ(Run_Process({"/bin/rm", "-rf", downloads}, {}).exit_status, 0);
        ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    }
    EXPECT_EQ(Info().disk_status, 1);
    ASSERT_EQ(Ctl({"set", "disk_status", "0"}), 0);
    EXPECT_EQ(Info().disk_status, 0) << "the value set";
}

// A state file that is cut short or malformed is kept aside as it was, and
// the log says so and names what started afresh; a part of a line is never
// taken for a value. A whole one leaves no copy.
TEST_F(ClientLibrary, BrokenStateIsKeptAsideAndSaid) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    ASSERT_EQ(Ctl({"bind", "alice"}), 0);
    ASSERT_EQ(Orvane_Ondrel_Stop(), 0);
    const std::string whole = Read_File(home_ + "/state");
    const size_t user_at = whole.find("user=alice\n");
    ASSERT_NE(user_at, std::string::npos) << whole;
    const std::string copy = home_ + "/state.broken";
    const struct {
        const char* label;
        std::string text;
        const char* user;  // what the client has after the start
        const char* lost;  // a field that the log names as started afresh; null: no copy, no line
    } cases[] = {
        {"whole", whole, "alice", nullptr},
        {"cut inside the user's line", whole.substr(0, user_at + 7), "", "user"},
        {"cut before the user's line", whole.substr(0, user_at), "", "user"},
        {"empty", "", "", "bind_status"},
        {"a line that is no field", "garbage\n" + whole, "alice", nullptr},
        {"a value that cannot be stored", "bind_status=yes\n" + whole.substr(whole.find("disk_status=")), "alice",
         "bind_status"},
    };
    for (const auto& c : cases) {
        remove(copy.c_str());
        Write_File(home_ + "/ondrel.log", "");
        Write_File(home_ + "/state", c.text);
        ASSERT_EQ(Orvane_Ondrel_Start(), 0) << c.label;
        EXPECT_STREQ(Info().user, c.user) << c.label;
        std::string log = Read_File(home_ + "/ondrel.log");
        if (!c.lost) {
            EXPECT_FALSE(File_Exists(copy)) << c.label;
            EXPECT_EQ(log.find("state.broken"), std::string::npos) << c.label << ": " << log;
        } else {
            EXPECT_EQ(Read_File(copy), c.text) << c.label;
            EXPECT_NE(log.find("ondreld: note: " + home_ + "/state was cut short or malformed; its text is kept at " + copy),
                      std::string::npos)
                << c.label << ": " << log;
            EXPECT_NE(log.find(std::string(c.lost)), std::string::npos) << c.label << ": " << log;
        }
        ASSERT_EQ(Orvane_Ondrel_Stop(), 0);
        EXPECT_NE(Read_File(home_ + "/state").find("\nversion=1.0.0-standin\n"), std::string::npos) << c.label;
        Write_File(home_ + "/state", whole);
    }
}

// Whether the process pid has ended, every thread of it (so its descriptors
// are closed), within timeout_ms: its pidfd turns readable then. A process
// run under an emulator has threads that outlive its first one.
bool Ends_Within(pid_t pid, int timeout_ms) {
    int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd ended = {fd, POLLIN, 0};
    bool done = poll(&ended, 1, timeout_ms) == 1;
    close(fd);
    return done;
}

TEST_F(ClientLibrary, DaemonKilledMidwayIsRestarted) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    pid_t first = Daemon_Pid();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    ASSERT_TRUE(Ends_Within(first, 10000));
    Info(-ECONNREFUSED);
    // Stale pid file and socket are recognised; a new daemon takes over.
    EXPECT_EQ(Orvane_Ondrel_Start(), 0);
    EXPECT_NE(Daemon_Pid(), first);
    Info();
}

TEST_F(ClientLibrary, DaemonDyingInItsAnswer) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    ASSERT_EQ(Ctl({"die-mid-answer"}), 0);
    Info(-ECONNRESET);
    EXPECT_EQ(Orvane_Ondrel_Start(), 0);
    Info();
}

TEST_F(ClientLibrary, HungDaemonTimesOutAndIsStopped) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    ASSERT_EQ(Ctl({"hang", "60"}), 0);
    auto start = time(nullptr);
    Info(-ETIMEDOUT);
    EXPECT_LE(time(nullptr) - start, ONDREL_EXCHANGE_TIMEOUT_MS / 1000 + 1);
    EXPECT_STREQ(Orvane_Get_Flow_Status(), "not running");
    pid_t pid = Daemon_Pid();
    EXPECT_EQ(Orvane_Ondrel_Stop(), 0);
    EXPECT_FALSE(Alive(pid));
    EXPECT_LE(time(nullptr) - start, 20);
}

TEST_F(ClientLibrary, OverLongTextsAreCutInsideTheirFields) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    std::string long_text(1000, 'v');
    ASSERT_EQ(Ctl({"set", "version", long_text}), 0);
    ASSERT_EQ(Ctl({"set", "user", long_text}), 0);
    ASSERT_EQ(Ctl({"set", "activate_key", long_text}), 0);
    ASSERT_EQ(Ctl({"set", "step", long_text}), 0);
    ASSERT_EQ(Ctl({"set", "register_status", "-7"}), 0);
    _ONDREL_INFO_ info = Info();
    EXPECT_EQ(strlen(info.version), sizeof info.version - 1);
    EXPECT_EQ(strlen(info.user), sizeof info.user - 1);
    EXPECT_EQ(strlen(info.activate_key), sizeof info.activate_key - 1);
    EXPECT_EQ(info.register_status, -7);
    EXPECT_EQ(strlen(Orvane_Get_Flow_Status()), 255u);
}

TEST_F(ClientLibrary, StalePidFileNeverSignalsAnotherProcess) {
    pid_t bystander = fork();
    if (bystander == 0) {
        pause();
        _exit(0);
    }
    Make_Home();
    Write_File(home_ + "/ondrel.pid", std::to_string(bystander) + "\n");
    Give_To_Client(home_ + "/ondrel.pid");
    EXPECT_EQ(Orvane_Ondrel_Stop(), 0);
    EXPECT_TRUE(Alive(bystander));
    EXPECT_EQ(Orvane_Ondrel_Start(), 0);
    EXPECT_NE(Daemon_Pid(), bystander);
    EXPECT_EQ(Orvane_Ondrel_Stop(), 0);
    EXPECT_TRUE(Alive(bystander));
    kill(bystander, SIGKILL);
    waitpid(bystander, nullptr, 0);
}

// The home makes the client: a client started from another copy of the
// program (or from a program that another setting named) is stopped
// whatever the setting says now, the default program included, installed
// on this machine or not.
TEST_F(ClientLibrary, StopEndsAClientOfAnotherProgram) {
    const char* kUnset = nullptr;
    const struct {
        const char* copy_name;
        const char* program_at_stop;  // kUnset: no ONDREL_PROGRAM; "ORIGINAL": the build's client
    } cases[] = {
        {"ondreld", "ORIGINAL"},
        {"ondreld", kUnset},
        {"ondreld", "/nonexistent/ondreld"},
        {"other-client", "ORIGINAL"},
        {"other-client", kUnset},
    };
    Temp_Dir copies(Temp_Dir::Shared);
    for (const auto& c : cases) {
        std::string label = std::string(c.copy_name) + ", stopped with " + (c.program_at_stop ? c.program_at_stop : "no setting");
        std::string copy = copies.file(c.copy_name);
        Write_File(copy, Read_File(Client_Program()));
        ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
        setenv("ONDREL_PROGRAM", copy.c_str(), 1);
        ASSERT_EQ(Orvane_Ondrel_Start(), 0) << label;
        pid_t pid = Daemon_Pid();
        ASSERT_TRUE(Alive(pid)) << label;
        if (!c.program_at_stop) unsetenv("ONDREL_PROGRAM");
        else if (strcmp(c.program_at_stop, "ORIGINAL") == 0) setenv("ONDREL_PROGRAM", Client_Program().c_str(), 1);
        else setenv("ONDREL_PROGRAM", c.program_at_stop, 1);
        EXPECT_EQ(Orvane_Ondrel_Stop(), 0) << label;
        EXPECT_TRUE(Ends_Within(pid, 10000)) << label;
        EXPECT_EQ(Daemons_For(home_).size(), 0u) << label;
        if (Alive(pid)) kill(pid, SIGKILL);
        unlink(copy.c_str());
    }
    Set_Nas_Client_Settings(home_);
}

TEST_F(ClientLibrary, ConcurrentStartsMakeOneDaemon) {
    std::vector<pid_t> children;
    for (int i = 0; i < 8; ++i) {
        pid_t child = fork();
        if (child == 0) _exit(Orvane_Ondrel_Start() == 0 ? 0 : 1);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(Daemons_For(home_).size(), 1u);
}

// What one caller saw while it asked the client over and over, as the page
// does through get_information: a start, the status record, the folder.
struct Caller_Tally {
    int rounds = 0;
    int start_failures = 0;
    int status_failures = 0;  // the start succeeded, then the status read failed
    int32_t first_start_failure = 0;
    long long longest_ms = 0;
};

// Asks until go_on reaches its end, then writes its tally to report;
// counts each round that it finishes in finished, which the test sees.
void Ask_Until_Told(int go_on, int report, std::atomic<int>& finished) {
    Caller_Tally tally;
    auto timed = [&](const std::function<int32_t()>& call) {
        auto begin = std::chrono::steady_clock::now();
        int32_t rc = call();
        long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
        tally.longest_ms = std::max(tally.longest_ms, ms);
        return rc;
    };
    for (;;) {
        pollfd told = {go_on, POLLIN, 0};
        if (poll(&told, 1, 0) != 0) break;
        ++tally.rounds;
        if (int32_t rc = timed(Orvane_Ondrel_Start); rc != 0) {
            if (tally.start_failures++ == 0) tally.first_start_failure = rc;
            continue;
        }
        _ONDREL_INFO_ info;
        memset(&info, 0, sizeof info);
        if (timed([&] { return Orvane_Ondrel_Get_Information(&info); }) != 0) {
            ++tally.status_failures;
            continue;
        }
        char* folder = nullptr;
        timed([&] { return Orvane_Download_Folder(&folder); });
        free(folder);
        ++finished;
    }
    _exit(write(report, &tally, sizeof tally) == ssize_t(sizeof tally) ? 0 : 1);
}

// Eight callers keep asking while the client is stopped, and again while it
// is stopped and started. Every stop ends the client that it asked, at once,
// even though the callers start a new one meanwhile; no caller's start
// fails or waits for a client that is on its way out; no call takes longer
// than 3 seconds; one client runs at the end. A status read that fails at
// the very instant of a stop is allowed, once per caller and stop.
TEST_F(ClientLibrary, StopsUnderConcurrentCallers) {
    constexpr int kCallers = 8, kStops = 2;
    constexpr long long kLongestCallMs = 3000;
    constexpr double kStopSeconds = 4;  // an unbinding's stop, within its 12 s beside the 8 s wait
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    // The rounds that each caller has finished, shared with the callers.
    void* shared = mmap(nullptr, sizeof(std::atomic<int>) * kCallers, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* finished = static_cast<std::atomic<int>*>(shared);
    for (int i = 0; i < kCallers; ++i) new (&finished[i]) std::atomic<int>(0);
    // Waits until every caller has finished a round since the call, so that
    // what follows meets them all at work, however slowly they run
    // (under an emulator, say).
    auto every_caller_goes_on = [&] {
        int seen[kCallers];
        for (int i = 0; i < kCallers; ++i) seen[i] = finished[i].load();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int i = 0; i < kCallers; ++i)
            while (finished[i].load() == seen[i]) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                usleep(1000);
            }
        return true;
    };
    int go_on[2], report[2];
    ASSERT_EQ(pipe(go_on), 0);
    ASSERT_EQ(pipe(report), 0);
    std::vector<pid_t> callers;
    for (int i = 0; i < kCallers; ++i) {
        pid_t child = fork();
        if (child == 0) {
            close(go_on[1]);
            Ask_Until_Told(go_on[0], report[1], finished[i]);
        }
        callers.push_back(child);
    }
    close(go_on[0]);
    close(report[1]);

    auto timed_stop = [&](const char* label) {
        ASSERT_TRUE(every_caller_goes_on()) << label << ": a caller finished no round in 30 s";
        pid_t asked = Daemon_Pid();
        ASSERT_TRUE(Alive(asked)) << label << ": no client runs";
        auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(Orvane_Ondrel_Stop(), 0) << label;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_LT(seconds, kStopSeconds) << label;
        EXPECT_FALSE(Alive(asked)) << label;
        printf("%s took %.3f s\n", label, seconds);
    };
    timed_stop("the first stop");
    timed_stop("a stop followed by a start");
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Orvane_Ondrel_Start(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(kLongestCallMs));
    EXPECT_TRUE(every_caller_goes_on()) << "after the last start, a caller finished no round in 30 s";
    close(go_on[1]);

    for (int i = 0; i < kCallers; ++i) {
        Caller_Tally tally;
        ASSERT_EQ(read(report[0], &tally, sizeof tally), ssize_t(sizeof tally));
        printf("caller: %d rounds, %d start failures (first %d), %d status failures, longest call %lld ms\n",
               tally.rounds, tally.start_failures, tally.first_start_failure, tally.status_failures,
               tally.longest_ms);
        EXPECT_GT(tally.rounds, 0);
        EXPECT_EQ(tally.start_failures, 0) << "first " << tally.first_start_failure;
        EXPECT_LE(tally.status_failures, kStops);
        EXPECT_LT(tally.longest_ms, kLongestCallMs);
    }
    close(report[0]);
    for (pid_t child : callers) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(Daemons_For(home_).size(), 1u);
    munmap(shared, sizeof(std::atomic<int>) * kCallers);
}

// A process that takes the pid-file lock the instant the stopped client
// lets go of it stands for a client that another caller starts meanwhile:
// the stop neither waits for it nor signals it, and succeeds.
TEST_F(ClientLibrary, StopLeavesAClientStartedMeanwhile) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    pid_t asked = Daemon_Pid();
    int waiting[2];
    ASSERT_EQ(pipe(waiting), 0);
    pid_t other = fork();
    if (other == 0) {
        int pid_file = open(Ondrel_Pid_Path(home_).c_str(), O_RDWR);
        if (pid_file < 0 || write(waiting[1], "w", 1) != 1) _exit(1);
        while (Pid_Lock_Take(pid_file) != 0) {  // no gap, as a woken F_SETLKW may leave
        }
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(waiting[0], &c, 1), 1);
    usleep(100000);  // into its wait for the lock
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Orvane_Ondrel_Stop(), 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_LT(seconds, 2.5) << "the stop waited for the other holder";
    EXPECT_FALSE(Alive(asked));
    EXPECT_TRUE(Alive(other)) << "the other holder was signalled";
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    close(waiting[0]);
    close(waiting[1]);
}

TEST_F(ClientLibrary, NotInstalledIsMinus49) {
    Write_File(dir_.file("not-executable"), "#!/bin/sh\n");
    for (std::string program : {dir_.file("missing"), dir_.file("not-executable")}) {
        setenv("ONDREL_PROGRAM", program.c_str(), 1);
        EXPECT_EQ(Orvane_Ondrel_Start(), ONDREL_NOT_INSTALLED) << program;
    }
}

// A client that ends as it starts fails the start at once, not after the
// start's 5 seconds, and its log keeps what it said.
TEST_F(ClientLibrary, ClientEndingAtStartFailsAtOnce) {
    const struct {
        const char* label;
        const char* script;  // null: the stand-in itself, with a folder where its state file belongs
        std::string log_says;
    } cases[] = {
        {"exits with 1", "#!/bin/sh\necho 'licence missing' >&2\nexit 1\n", "licence missing"},
        {"exits with 0", "#!/bin/sh\necho 'nothing to do'\n", "nothing to do"},
        {"killed", "#!/bin/sh\necho 'about to die'\nkill -9 $$\n", "about to die"},
        {"the stand-in", nullptr, "ondreld: cannot use " + home_ + "/state: not a regular file"},
    };
    for (const auto& c : cases) {
        std::string program = Client_Program();
        if (c.script) {
            program = dir_.file("client.sh");
            Write_File(program, c.script);
            ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        }
        setenv("ONDREL_PROGRAM", program.c_str(), 1);
        Make_Home();
        if (!c.script) {
            ASSERT_EQ(mkdir((home_ + "/state").c_str(), 0755), 0);
        }
        auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(Orvane_Ondrel_Start(), ONDREL_EXITED_AT_START) << c.label;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_LT(seconds, 2.0) << c.label;
        printf("%s: the start failed after %.3f s\n", c.label, seconds);
        std::string log = Read_File(home_ + "/ondrel.log");
        EXPECT_NE(log.find(c.log_says), std::string::npos) << c.label << ": " << log;
        EXPECT_EQ(Daemons_For(home_).size(), 0u) << c.label;
        ASSERT_EQ(Run_Process({"/bin/rm", "-rf", home_}, {}).exit_status, 0);
    }
    setenv("ONDREL_PROGRAM", Client_Program().c_str(), 1);
}

TEST_F(ClientLibrary, HomeTooLongForASocketFailsAtOnce) {
    std::string deep = home_ + "/" + std::string(120, 'd');
    setenv("ONDREL_HOME", deep.c_str(), 1);
    EXPECT_EQ(Orvane_Ondrel_Start(), -ENAMETOOLONG);
    Info(-ENAMETOOLONG);
    setenv("ONDREL_HOME", home_.c_str(), 1);
}

// A home whose group may write it is shared with that group; any other
// home keeps the client's files to their owner.
TEST_F(ClientLibrary, FilesFollowTheHomesGroup) {
    const char* files[] = {"ondrel.sock", "ondrel.pid", "state", "ondrel.log", "ondrel.lock"};
    gid_t group = getegid();
    if (geteuid() == 0) group = getgrnam(kWebUser)->gr_gid;
    for (bool shared : {false, true}) {
        ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
        if (!shared) Give_To_Client(home_);
        if (shared) {
            ASSERT_EQ(chown(home_.c_str(), uid_t(-1), group), 0);
            ASSERT_EQ(chmod(home_.c_str(), 02770), 0);
        }
        ASSERT_EQ(Orvane_Ondrel_Start(), 0);
        for (const char* name : files) {
            struct stat st;
            ASSERT_EQ(stat((home_ + "/" + name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 0777, shared ? 0660u : 0600u) << name << (shared ? " shared" : " owner-only");
            if (shared) {
                EXPECT_EQ(st.st_gid, group) << name;
            }
        }
        ASSERT_EQ(Orvane_Ondrel_Stop(), 0);
        ASSERT_EQ(Run_Process({"/bin/rm", "-rf", home_}, {}).exit_status, 0);
    }
}

// A path setting that is set but empty or relative is never replaced by the
// compiled-in default: every call fails with -EINVAL, and no client starts.
TEST_F(ClientLibrary, RelativePathSettingsFail) {
    for (const char* bad : {"", "home", "./home"}) {
        setenv("ONDREL_HOME", bad, 1);
        EXPECT_EQ(Orvane_Ondrel_Start(), -EINVAL) << bad;
        EXPECT_EQ(Orvane_Ondrel_Stop(), -EINVAL) << bad;
        EXPECT_EQ(Orvane_Ondrel_Unbind(), -EINVAL) << bad;
        Info(-EINVAL);
        char* folder = nullptr;
        EXPECT_EQ(Orvane_Download_Folder(&folder), -EINVAL);
        ASSERT_NE(folder, nullptr);
        EXPECT_STREQ(folder, "");
        free(folder);
        EXPECT_STREQ(Orvane_Get_Flow_Status(), "not running");
        Run_Result ctl = Run_Process({ONDRELCTL_BIN, "show"}, {{"ONDREL_HOME", bad}});
        EXPECT_EQ(ctl.exit_status, 2);
        EXPECT_NE(ctl.err.find("ONDREL_HOME must be an absolute path"), std::string::npos) << ctl.err;
        setenv("ONDREL_HOME", home_.c_str(), 1);

        setenv("ONDREL_PROGRAM", bad, 1);
        EXPECT_EQ(Orvane_Ondrel_Start(), -EINVAL) << bad;
        setenv("ONDREL_PROGRAM", Client_Program().c_str(), 1);
        setenv("ONDREL_INTERFACES", bad, 1);
        EXPECT_EQ(Orvane_Is_Used_Dhcp(), -EINVAL) << bad;
        unsetenv("ONDREL_INTERFACES");
    }
    EXPECT_FALSE(File_Exists(home_));
}

// Runs check in a child process, which has a fresh library (and so no kept
// connection); returns what it reported, "" when all went well.
std::string In_Child(const std::function<std::string()>& check) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string problem = check();
        ssize_t written = write(fds[1], problem.data(), problem.size());
        _exit(written == ssize_t(problem.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string problem;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) problem.append(buf, size_t(n));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return problem;
}

// Connections the running daemon has accepted, this question's included.
long Accepted(const std::string& home) {
    Run_Result stats = Run_Process({ONDRELCTL_BIN, "stats"}, Nas_Client_Settings(home));
    return stats.exit_status == 0 ? std::stol(stats.out.substr(stats.out.find('=') + 1)) : -1;
}

std::string Expect_Result(const char* call, int32_t got, int32_t want) {
    return got == want ? "" : std::string(call) + " gave " + std::to_string(got) + "; ";
}

// Each sequence of calls runs in a fresh process and must be served by one
// connection to the daemon that answers it, reconnecting by itself after a
// stop or a restart of the daemon. Accepted() itself counts as one more.
TEST_F(ClientLibrary, OneConnectionServesASequence) {
    const std::string home = home_;
    auto info = [] {
        _ONDREL_INFO_ record;
        memset(&record, 0, sizeof record);
        return Orvane_Ondrel_Get_Information(&record);
    };
    auto folder = [] {
        char* text = nullptr;
        int32_t rc = Orvane_Download_Folder(&text);
        free(text);
        return rc;
    };
    auto connections = [&](long since, long want) {
        return Expect_Result("connections", int32_t(Accepted(home) - since), int32_t(want));
    };
    // The calls run in the order given (a sum of results would not fix one).
    auto sequence = [](std::initializer_list<std::pair<const char*, std::function<int32_t()>>> calls) {
        std::string problems;
        for (const auto& [name, call] : calls) problems += Expect_Result(name, call(), 0);
        return problems;
    };
    const struct {
        const char* label;
        bool running_before;
        std::function<std::string()> calls;
    } cases[] = {
        {"start, info, folder on a running client", true,
         [&] {
             long before = Accepted(home);
             std::string problems = sequence({{"start", Orvane_Ondrel_Start}, {"info", info}, {"folder", folder}});
             return problems + connections(before, 2);
         }},
        {"start of a stopped client, then info and folder", false,
         [&] {
             std::string problems = sequence({{"start", Orvane_Ondrel_Start}, {"info", info}, {"folder", folder}});
             return problems + connections(0, 2);
         }},
        {"info, a stop, then a start and info", true,
         [&] {
             std::string problems = sequence(
                 {{"info", info}, {"stop", Orvane_Ondrel_Stop}, {"start", Orvane_Ondrel_Start}, {"info", info}});
             return problems + connections(0, 2);  // the new daemon's
         }},
        {"info, the daemon restarted by another process, info", true,
         [&] {
             std::string problems = sequence({{"info", info}});
             Run_Process({ORVANESERVICE_BIN, "stop"}, Nas_Client_Settings(home));
             Run_Process({ORVANESERVICE_BIN, "start"}, Nas_Client_Settings(home));
             long before = Accepted(home);
             problems += sequence({{"info after the restart", info}, {"folder", folder}});
             return problems + connections(before, 2);
         }},
    };
    for (const auto& c : cases) {
        if (c.running_before) {
            ASSERT_EQ(Orvane_Ondrel_Start(), 0) << c.label;
        } else {
            ASSERT_EQ(Orvane_Ondrel_Stop(), 0) << c.label;
        }
        EXPECT_EQ(In_Child(c.calls), "") << c.label;
    }
}

// A process that forked keeps its connection, and the child makes its own.
TEST_F(ClientLibrary, ForkedChildNeverSharesTheConnection) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    Info();
    long before = Accepted(home_);
    std::string child = In_Child([] {
        _ONDREL_INFO_ record;
        memset(&record, 0, sizeof record);
        return Expect_Result("child's info", Orvane_Ondrel_Get_Information(&record), 0);
    });
    EXPECT_EQ(child, "");
    Info();  // the parent's connection still works
    EXPECT_EQ(Accepted(home_) - before, 2);  // the child's, and this question
}

// Replies of a fake daemon that break the wire, one documented result each.
TEST_F(ClientLibrary, BrokenRepliesTable) {
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
    const struct {
        const char* label;
        std::string reply;
        int32_t result;
    } cases[] = {
        {"a good reply", "0\n.\n", 0},
        {"the daemon's own error", "-113\n.\n", -EHOSTUNREACH},
        {"cut off", "0\nuser=bo", -ECONNRESET},
        {"no final line", "0\n", -ECONNRESET},
        {"status not a number", "x\n.\n", -EPROTO},
        {"positive status", "1\n.\n", -EPROTO},
        {"a line without '='", "0\nnoequals\n.\n", -EPROTO},
        {"two replies to one request", "0\n.\n0\n.\n", -EPROTO},
        {"over-long", "0\nuser=" + std::string(ONDREL_MAX_REPLY, 'u') + "\n.\n", -EMSGSIZE},
    };
    for (const auto& c : cases) {
        int listener = -1;
        std::thread fake = Fake_Client(listener, c.reply);
        EXPECT_EQ(Orvane_Ondrel_Unbind(), c.result) << c.label;
        fake.join();
        close(listener);
    }
    unlink(Ondrel_Socket_Path(home_).c_str());
}

// ondrelctl waits for a change as long as the client's flush to disk may
// take under a busy disk (past the library's 3-second bound), and says
// why whenever it fails.
TEST_F(ClientLibrary, ControlWaitsForASlowSaveAndSaysWhyItFails) {
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
    const std::string socket_path = Ondrel_Socket_Path(home_);
    Run_Result none = Run_Process({ONDRELCTL_BIN, "show"}, Nas_Client_Settings(home_));
    EXPECT_EQ(none.exit_status, 1);
    EXPECT_EQ(none.err, "ondrelctl: show: no client runs for " + home_ + " (nothing listens on " + socket_path + ")\n");
    // A change that the client saves slowly, and one that it could not save.
    auto set_version = [&](const std::string& reply, int delay_ms) {
        int listener = -1;
        std::thread fake = Fake_Client(listener, reply, delay_ms);
        Run_Result r = Run_Process({ONDRELCTL_BIN, "set", "version", "2"}, Nas_Client_Settings(home_));
        fake.join();
        close(listener);
        return r;
    };
    Run_Result slow = set_version("0\n.\n", 4000);
    EXPECT_EQ(slow.exit_status, 0) << slow.err;
    EXPECT_EQ(slow.err, "");
    Run_Result failed = set_version("-5\n.\n", 0);
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.err, "ondrelctl: set: Input/output error (" + socket_path + ")\n");
    unlink(socket_path.c_str());
}

// A full listen backlog of a daemon that does not accept is waited out
// within the exchange's bound, and ends in -ETIMEDOUT.
TEST_F(ClientLibrary, FullBacklogTimesOut) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    ASSERT_EQ(Ctl({"hang", "20"}), 0);
    // It accepts nothing once it hangs, which its log says.
    ASSERT_TRUE(Wait_For_Text(home_ + "/ondrel.log", "hangs for 20 seconds, as asked", Daemon_Pid(), 10000));
    std::vector<int> fillers;
    sockaddr_un addr = Socket_Address();
    for (int i = 0; i < 1000; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            close(fd);
            break;
        }
        fillers.push_back(fd);
    }
    ASSERT_LT(fillers.size(), 1000u) << "the backlog never filled";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Orvane_Ondrel_Unbind(), -ETIMEDOUT);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, ONDREL_EXCHANGE_TIMEOUT_MS / 1000.0 - 0.1);
    EXPECT_LT(seconds, ONDREL_EXCHANGE_TIMEOUT_MS / 1000.0 + 1);
    for (int fd : fillers) close(fd);
}

// A peer that sends its request slowly, or keeps its connection idle, holds
// up nobody, and a slow one is dropped after 1 second.
TEST_F(ClientLibrary, SlowPeerHoldsUpNobody) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    int slow = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = Socket_Address();
    ASSERT_EQ(connect(slow, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(write(slow, "IN", 2), 2);
    auto start = std::chrono::steady_clock::now();
    Info();
    // Held up, it would wait the slow peer's whole second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    timeval tv = {3, 0};
    setsockopt(slow, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    EXPECT_EQ(read(slow, &c, 1), 0) << "the slow peer was not dropped";
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 2.5);
    close(slow);
    for (const char* bad : {"-1", "601", "9999", "x", ""}) EXPECT_NE(Ctl({"hang", bad}), 0) << bad;
}

// Requests sent together on one connection are all answered, in turn and
// at once.
TEST_F(ClientLibrary, RequestsSentTogetherAreAnsweredInTurn) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    int peer = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = Socket_Address();
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string requests = "PING\nFLOW\nNOSUCH\n";
    ASSERT_EQ(write(peer, requests.data(), requests.size()), ssize_t(requests.size()));
    timeval tv = {1, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string expected = "0\n.\n0\nstep=initializing\n.\n" + std::to_string(-ENOSYS) + "\n.\n";
    std::string replies;
    auto start = std::chrono::steady_clock::now();
    char buf[256];
    for (ssize_t n; replies.size() < expected.size() && (n = read(peer, buf, sizeof buf)) > 0;) replies.append(buf, size_t(n));
    EXPECT_EQ(replies, expected);
    // Left for the daemon's next wake-up, each of the last two would wait
    // a quarter of a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
    close(peer);
}

// Texts are cut at a character boundary within their fields, and the
// client stores nothing that is not UTF-8.
TEST_F(ClientLibrary, TextsStayUtf8) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    for (std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        for (size_t lead = 248; lead <= 256; ++lead) {
            std::string text = std::string(lead, 'a') + character + character;
            for (const char* field : {"version", "user", "activate_key", "step"}) ASSERT_EQ(Ctl({"set", field, text}), 0);
            _ONDREL_INFO_ info = Info();
            const struct {
                const char* field;
                const char* got;
                size_t size;
            } fields[] = {{"version", info.version, sizeof info.version},
                          {"user", info.user, sizeof info.user},
                          {"activate_key", info.activate_key, sizeof info.activate_key},
                          {"step", Orvane_Get_Flow_Status(), 256}};
            for (const auto& f : fields) {
                // The longest prefix of whole characters that fits.
                size_t keep = std::min(text.size(), f.size - 1);
                while (keep > lead && (keep - lead) % character.size() != 0) --keep;
                EXPECT_EQ(std::string(f.got), text.substr(0, keep))
                    << f.field << ", " << lead << " + " << character.size() << "-byte characters";
            }
        }
    }
    Run_Result refused = Run_Process({ONDRELCTL_BIN, "set", "user", "bob\xFF"}, Nas_Client_Settings(home_));
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.err.find("not valid UTF-8"), std::string::npos) << refused.err;
    for (std::vector<std::string> args : {std::vector<std::string>{"bind", "\xC3"}, {"step", "\xED\xA0\x80"},
                                          {"set", "version", "\xC0\xAF"}})
        EXPECT_EQ(Ctl(args), 1) << args[0];
    // A state file with bad bytes is repaired when the client starts.
    ASSERT_EQ(Orvane_Ondrel_Stop(), 0);
    std::string state = Read_File(home_ + "/state");
    size_t user = state.find("\nuser=") + 1;
    state.replace(user, state.find('\n', user) - user, "user=bob\xFF");
    Write_File(home_ + "/state", state);
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    EXPECT_STREQ(Info().user, "bob\xEF\xBF\xBD");
}

// The client gets none of its starter's descriptors, however high: 2000,
// or the highest that the hard limit allows, the soft limit raised to it.
TEST_F(ClientLibrary, ClientInheritsNoDescriptor) {
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit raised = before;
    raised.rlim_cur = before.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    const int high = int(std::min<rlim_t>(2000, raised.rlim_cur - 1));
    const std::string name = std::to_string(high);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(dup2(fds[0], high), high);
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    EXPECT_FALSE(File_Exists("/proc/" + std::to_string(Daemon_Pid()) + "/fd/" + name));
    EXPECT_TRUE(File_Exists("/proc/self/fd/" + name));
    close(high);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

TEST(ClientDhcp, InterfacesFileTable) {
    Temp_Dir dir;
    const struct {
        const char* text;
        int dhcp;
    } cases[] = {
        {nullptr, 0},
        {"auto eth0\niface eth0 inet dhcp\n", 1},
        {"iface eth0 inet6 dhcp\n", 1},
        {"iface eth0 inet static\n  address 10.0.0.2\n", 0},
        {"iface lo inet dhcp\n", 0},
        {"# iface eth0 inet dhcp\n", 0},
        {"iface lo inet loopback\n\tiface  bond0  inet  dhcp\n", 1},
    };
    for (const auto& c : cases) {
        std::string path = dir.file("interfaces");
        remove(path.c_str());
        if (c.text) Write_File(path, c.text);
        setenv("ONDREL_INTERFACES", path.c_str(), 1);
        EXPECT_EQ(Orvane_Is_Used_Dhcp(), c.dhcp) << (c.text ? c.text : "(no file)");
    }
}

}  // namespace
