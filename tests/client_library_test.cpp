// The client control library against the real stand-in client daemon.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ondrel.h"
#include "ondrel_wire.h"
#include "process.h"

namespace {

bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    if (!(stat >> pid_text >> name >> state)) return false;
    return state != "Z";
}

// Daemons whose command line names this home.
int Daemons_For(const std::string& home) {
    int count = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        std::string cmdline = Read_File(std::string("/proc/") + entry->d_name + "/cmdline");
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        if (cmdline.find("--home " + home + " ") != std::string::npos && Alive(atoi(entry->d_name))) ++count;
    }
    closedir(proc);
    return count;
}

class ClientLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = dir_.file("home");
        setenv("ONDREL_HOME", home_.c_str(), 1);
        setenv("ONDREL_PROGRAM", ONDRELD_BIN, 1);
    }
    void TearDown() override {
        Orvane_Ondrel_Stop();
        EXPECT_EQ(Daemons_For(home_), 0);
    }
    pid_t Daemon_Pid() const { return atoi(Read_File(home_ + "/ondrel.pid").c_str()); }
    int Ctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ONDRELCTL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return Run_Process(argv, {{"ONDREL_HOME", home_}}).exit_status;
    }
    _ONDREL_INFO_ Info(int expected_result = 0) {
        _ONDREL_INFO_ info;
        memset(&info, 0, sizeof info);
        EXPECT_EQ(Orvane_Ondrel_Get_Information(&info), expected_result);
        return info;
    }

    Temp_Dir dir_;
    std::string home_;
};

TEST_F(ClientLibrary, StartTwiceStopTwice) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    pid_t first = Daemon_Pid();
    EXPECT_TRUE(Alive(first));
    EXPECT_EQ(Orvane_Ondrel_Start(), 0);
    EXPECT_EQ(Daemon_Pid(), first);
    EXPECT_EQ(Daemons_For(home_), 1);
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
    EXPECT_NE(Ctl({"set", "nonsense", "1"}), 0);
}

TEST_F(ClientLibrary, DaemonKilledMidwayIsRestarted) {
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    pid_t first = Daemon_Pid();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    for (int i = 0; i < 100 && Alive(first); ++i) usleep(10000);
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
    mkdir(home_.c_str(), 0700);
    Write_File(home_ + "/ondrel.pid", std::to_string(bystander) + "\n");
    EXPECT_EQ(Orvane_Ondrel_Stop(), 0);
    EXPECT_TRUE(Alive(bystander));
    EXPECT_EQ(Orvane_Ondrel_Start(), 0);
    EXPECT_NE(Daemon_Pid(), bystander);
    EXPECT_EQ(Orvane_Ondrel_Stop(), 0);
    EXPECT_TRUE(Alive(bystander));
    kill(bystander, SIGKILL);
    waitpid(bystander, nullptr, 0);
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
    EXPECT_EQ(Daemons_For(home_), 1);
}

TEST_F(ClientLibrary, NotInstalledIsMinus49) {
    Write_File(dir_.file("not-executable"), "#!/bin/sh\n");
    for (std::string program : {dir_.file("missing"), dir_.file("not-executable")}) {
        setenv("ONDREL_PROGRAM", program.c_str(), 1);
        EXPECT_EQ(Orvane_Ondrel_Start(), ONDREL_NOT_INSTALLED) << program;
    }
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
        setenv("ONDREL_PROGRAM", ONDRELD_BIN, 1);
        setenv("ONDREL_INTERFACES", bad, 1);
        EXPECT_EQ(Orvane_Is_Used_Dhcp(), -EINVAL) << bad;
        unsetenv("ONDREL_INTERFACES");
    }
    EXPECT_FALSE(File_Exists(home_));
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
