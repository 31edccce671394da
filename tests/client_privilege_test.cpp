// The stand-in client and its control library give root's power to no one:
// root launches the client as an unprivileged user, the client takes its
// test commands only from root or its own user, nothing it makes lies
// outside its home, nothing planted in the home is followed or waited on,
// and a stop or a start knows the client by /proc, not by the pid file.
// Root-only cases attack as the web server's user and skip for anyone else.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ondrel.h"
#include "ondrel_wire.h"
#include "pid_lock.h"
#include "installed_package.h"
#include "process.h"
#include "unix_address.h"

namespace {

// The numbers of a "Uid:" or "Gid:" line of /proc/PID/status, or of
// "Groups:".
std::vector<long> Status_Ids(pid_t pid, const std::string& key) {
    std::istringstream status(Read_File("/proc/" + std::to_string(pid) + "/status"));
    std::vector<long> ids;
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
        std::istringstream numbers(line.substr(key.size() + 1));
        for (long id; numbers >> id;) ids.push_back(id);
    }
    return ids;
}

struct stat Stat_Of(const std::string& path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st;
}

// Runs fn in a child process as user (root only; "" keeps the caller) and
// gives back what it returned; "killed: still running" when it outlived
// timeout_ms, so that a call that would block for good ends the test.
std::string In_Child_As(const std::string& user, const std::function<std::string()>& fn, int timeout_ms = 10000) {
    const passwd* account = user.empty() ? nullptr : getpwnam(user.c_str());
    if (!user.empty() && !account) return "no user " + user;
    int fds[2];
    if (pipe(fds) != 0) return "pipe";
    pid_t child = fork();
    if (child < 0) return "fork";
    if (child == 0) {
        close(fds[0]);
        if (account && (setgroups(1, &account->pw_gid) != 0 || setgid(account->pw_gid) != 0 || setuid(account->pw_uid) != 0))
            _exit(126);
        std::string said = fn();
        ssize_t written = write(fds[1], said.data(), said.size());
        _exit(written == ssize_t(said.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string said;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        pollfd ready = {fds[0], POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, left) == 0) {
            kill(child, SIGKILL);
            said = "killed: still running";
            break;
        }
        char buf[512];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        said.append(buf, size_t(n));
    }
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return said;
}

// One request on a connection of its own, as anyone who reaches the socket
// may send it; the reply's status, or the exchange's own error.
int Send_Request(const std::string& home, const std::string& request) {
    Wire_Link link;
    Wire_Reply reply;
    int rc = Wire_Exchange(link, home, request, reply);
    Wire_Close(link);
    return rc != 0 ? rc : reply.status;
}

// A socket that is not the client's, served in a child process as user
// ("" keeps the caller) at path. It answers every request line as the
// client answers PING, so that a start that asked it would take it for the
// client, and counts the bytes that reach it.
class Decoy_Socket {
public:
    Decoy_Socket(const std::string& path, const std::string& user) {
        int ready[2], done[2], report[2];
        if (pipe(ready) != 0 || pipe(done) != 0 || pipe(report) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(done[1]);
            close(report[0]);
            _exit(Serve(path, user, ready[1], done[0], report[1]));
        }
        close(ready[1]);
        close(done[0]);
        close(report[1]);
        char c;
        listening_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
        done_ = done[1];
        report_ = report[0];
    }
    ~Decoy_Socket() { Bytes_Received(); }
    Decoy_Socket(const Decoy_Socket&) = delete;
    Decoy_Socket& operator=(const Decoy_Socket&) = delete;
    bool Listening() const { return listening_; }
    // Ends the decoy; the bytes that reached it, or -1 when it cannot tell.
    long Bytes_Received() {
        if (pid_ <= 0) return bytes_;
        close(done_);
        if (read(report_, &bytes_, sizeof bytes_) != ssize_t(sizeof bytes_)) bytes_ = -1;
        close(report_);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
        return bytes_;
    }

private:
    static int Serve(const std::string& path, const std::string& user, int ready, int done, int report) {
        const passwd* account = user.empty() ? nullptr : getpwnam(user.c_str());
        if (!user.empty() && (!account || setgroups(1, &account->pw_gid) != 0 || setgid(account->pw_gid) != 0 ||
                              setuid(account->pw_uid) != 0))
            return 126;
        sockaddr_un addr;
        int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        if (Unix_Address(path, addr) != 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener, 8) != 0 || write(ready, "r", 1) != 1)
            return 125;
        std::vector<pollfd> fds = {{done, POLLIN, 0}, {listener, POLLIN, 0}};
        long bytes = 0;
        while (poll(fds.data(), fds.size(), 30000) > 0 && !fds[0].revents) {
            if (fds[1].revents & POLLIN) {
                int peer = accept(listener, nullptr, nullptr);
                if (peer >= 0) fds.push_back({peer, POLLIN, 0});
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                char buf[256];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;  // poll passes it by
                    continue;
                }
                bytes += n;
                for (ssize_t k = 0; k < n; ++k)
                    if (buf[k] == '\n' && send(fds[i].fd, "0\n.\n", 4, MSG_NOSIGNAL) != 4) break;
            }
        }
        return write(report, &bytes, sizeof bytes) == ssize_t(sizeof bytes) ? 0 : 1;
    }

    pid_t pid_ = 0;
    bool listening_ = false;
    int done_ = -1, report_ = -1;
    long bytes_ = -1;
};

class ClientPrivilege : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = dir_.file("home");
        Set_Nas_Client_Settings(home_);
        unsetenv("ONDREL_USER");
        if (geteuid() == 0) {
            const passwd* web = getpwnam(kWebUser);
            ASSERT_NE(web, nullptr);
            web_uid_ = web->pw_uid;
            web_gid_ = web->pw_gid;
        }
    }
    void TearDown() override {
        unsetenv("ONDREL_USER");
        Orvane_Ondrel_Stop();
        EXPECT_EQ(End_Daemons_For(home_), "");
    }
    // The home as the init script makes it: root, the web group, 2770; an
    // ordinary user's own 0700.
    void Make_Home(const std::string& home) const {
        if (geteuid() != 0) {
            ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
            return;
        }
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(chown(home.c_str(), 0, web_gid_), 0);
        ASSERT_EQ(chmod(home.c_str(), 02770), 0);
    }
    pid_t Client_Pid() const { return Pid_Lock_Holder(Ondrel_Pid_Path(home_)); }
    int Ctl(const std::vector<std::string>& args, const Run_Options& options = {}) {
        std::vector<std::string> argv = {ONDRELCTL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        Run_Result r = Run_Process(argv, Nas_Client_Settings(home_), options);
        // What it said, so that a failure names its cause.
        if (r.exit_status != 0) std::cerr << "ondrelctl " << args[0] << " exited " << r.exit_status << ": " << r.err;
        return r.exit_status;
    }
    std::string Folder() {
        char* folder = nullptr;
        EXPECT_EQ(Orvane_Download_Folder(&folder), 0);
        std::string text = folder ? folder : "";
        free(folder);
        return text;
    }

    Temp_Dir dir_{Temp_Dir::Shared};
    std::string home_;
    uid_t web_uid_ = 0;
    gid_t web_gid_ = 0;
};

#define SKIP_UNLESS_ROOT()                                                                                    \
    if (geteuid() != 0) GTEST_SKIP() << "needs root: root's start of the client and an attack as " << kWebUser

// Root's start, through orvaneservice and through the library, runs the
// client as the web server's user: every uid and gid, no root group, and
// every file it makes in its home that user's. Root's stop still stops it.
TEST_F(ClientPrivilege, RootStartsTheClientAsTheWebServersUser) {
    SKIP_UNLESS_ROOT();
    Make_Home(home_);
    Env env = Nas_Client_Settings(home_);
    ASSERT_EQ(Run_Process({ORVANESERVICE_BIN, "start"}, env).exit_status, 0);
    pid_t client = Client_Pid();
    ASSERT_GT(client, 0);
    EXPECT_EQ(Status_Ids(client, "Uid"), std::vector<long>(4, long(web_uid_)));
    EXPECT_EQ(Status_Ids(client, "Gid"), std::vector<long>(4, long(web_gid_)));
    for (long group : Status_Ids(client, "Groups")) EXPECT_NE(group, 0) << "the root group";
    for (const char* name : {"ondrel.pid", "ondrel.lock", "state", "ondrel.log", "ondrel.sock", "downloads"})
        EXPECT_EQ(Stat_Of(home_ + "/" + name).st_uid, web_uid_) << name;
    ASSERT_EQ(Run_Process({ORVANESERVICE_BIN, "stop"}, env).exit_status, 0);
    EXPECT_FALSE(Alive(client));

    // A missing home is made for that user.
    std::string fresh = dir_.file("fresh");
    setenv("ONDREL_HOME", fresh.c_str(), 1);
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    struct stat st = Stat_Of(fresh);
    EXPECT_EQ(st.st_uid, web_uid_);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    pid_t second = Pid_Lock_Holder(Ondrel_Pid_Path(fresh));
    EXPECT_EQ(Status_Ids(second, "Uid"), std::vector<long>(4, long(web_uid_)));
    EXPECT_EQ(Orvane_Ondrel_Stop(), 0);
    EXPECT_FALSE(Alive(second));
    setenv("ONDREL_HOME", home_.c_str(), 1);
}

// A client user that is no plain name, names nobody or names root fails the
// start, and nothing runs.
TEST_F(ClientPrivilege, NoClientUserMeansNoClient) {
    SKIP_UNLESS_ROOT();
    Make_Home(home_);
    const struct {
        const char* user;
        int32_t result;
    } cases[] = {
        {"no-such-user-orvane", -EINVAL}, {"", -EINVAL}, {"../www-data", -EINVAL}, {"root", -EPERM},
    };
    for (const auto& c : cases) {
        setenv("ONDREL_USER", c.user, 1);
        EXPECT_EQ(Orvane_Ondrel_Start(), c.result) << "'" << c.user << "'";
        EXPECT_TRUE(Daemons_For(home_).empty()) << "'" << c.user << "'";
    }
}

// The client runs as another user (ONDREL_USER) in a home of the web group,
// so the web server's user reaches its socket but is not the client's user:
// every test command it sends is refused and changes nothing, while the
// library's own commands are answered. Root's ondrelctl and stop still work.
TEST_F(ClientPrivilege, TestCommandsFromAnotherUserAreRefused) {
    SKIP_UNLESS_ROOT();
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody to run the client as";
    const uid_t nobody_uid = nobody->pw_uid;
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
    ASSERT_EQ(chown(home_.c_str(), nobody_uid, web_gid_), 0);
    ASSERT_EQ(chmod(home_.c_str(), 02770), 0);
    setenv("ONDREL_USER", "nobody", 1);
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    pid_t client = Client_Pid();
    ASSERT_EQ(Status_Ids(client, "Uid"), std::vector<long>(4, long(nobody_uid)));
    const std::string state = Read_File(home_ + "/state");

    const std::string home = home_;
    std::string refused = In_Child_As(kWebUser, [&] {
        std::string problems;
        for (const std::string& request :
             {"SET download_folder " + home + "/elsewhere", std::string("SET user mallory"), std::string("BIND mallory"),
              std::string("SERVER down"), std::string("NETWORK down"), std::string("STEP ready"),
              std::string("HANG 30"), std::string("DIE-MID-ANSWER"), std::string("SHOW"), std::string("STATS")})
            if (int rc = Send_Request(home, request); rc != -EPERM) problems += request + " gave " + std::to_string(rc) + "; ";
        for (const char* request : {"PING", "INFO", "FOLDER", "FLOW"})
            if (int rc = Send_Request(home, request); rc != 0) problems += std::string(request) + " gave " + std::to_string(rc) + "; ";
        return problems;
    });
    EXPECT_EQ(refused, "");
    EXPECT_EQ(Read_File(home_ + "/state"), state);
    EXPECT_TRUE(Alive(client)) << "DIE-MID-ANSWER or HANG was taken";

    Run_Options as_web_user;
    as_web_user.user = kWebUser;
    const Installed_Package& package = Shared_Installed_Package();
    Run_Result as_web = Run_Process({package.platform_bin("ondrelctl"), "bind", "mallory"},
                                    {{"ONDREL_HOME", home_}, {"LD_LIBRARY_PATH", package.platform_lib()}}, as_web_user);
    EXPECT_EQ(as_web.exit_status, 1);
    EXPECT_NE(as_web.err.find("only from root or from its own user"), std::string::npos) << as_web.err;
    EXPECT_EQ(Ctl({"set", "user", "bob"}), 0) << "root's ondrelctl";
    _ONDREL_INFO_ info = {};
    EXPECT_EQ(Orvane_Ondrel_Get_Information(&info), 0);
    EXPECT_STREQ(info.user, "bob");
    EXPECT_EQ(Run_Process({ORVANESERVICE_BIN, "stop"}, Nas_Client_Settings(home_)).exit_status, 0);
    EXPECT_FALSE(Alive(client));
}

// The download folder lies inside the home: SET refuses any other place,
// a state file that names one falls back to the default, and a symbolic
// link planted at the folder's name is never followed.
TEST_F(ClientPrivilege, DownloadFolderStaysInsideTheHome) {
    Make_Home(home_);
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    const std::string outside = dir_.file("outside");
    for (const std::string& bad : {outside, home_ + "/../outside", home_, home_ + "/", home_ + "//films",
                                  home_ + "/films/../../outside", home_ + "/./films", std::string("films"), home_ + "x/films"}) {
        Run_Result r = Run_Process({ONDRELCTL_BIN, "set", "download_folder", bad}, Nas_Client_Settings(home_));
        EXPECT_EQ(r.exit_status, 1) << bad;
        EXPECT_NE(r.err.find("must be a folder inside the client's home"), std::string::npos) << bad << ": " << r.err;
    }
    EXPECT_EQ(Folder(), home_ + "/downloads");
    ASSERT_EQ(Ctl({"set", "download_folder", home_ + "/media/films"}), 0);
    ASSERT_EQ(Orvane_Ondrel_Stop(), 0);
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    EXPECT_EQ(Folder(), home_ + "/media/films");
    EXPECT_TRUE(S_ISDIR(Stat_Of(home_ + "/media/films").st_mode));

    // A state file that names a place outside the home, as an older client
    // may have left it.
    ASSERT_EQ(Orvane_Ondrel_Stop(), 0);
    std::string state = Read_File(home_ + "/state");
    size_t at = state.find("download_folder=");
    ASSERT_NE(at, std::string::npos);
    state.replace(at, state.find('\n', at) - at, "download_folder=" + outside);
    Write_File(home_ + "/state", state);
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    EXPECT_EQ(Folder(), home_ + "/downloads");
    EXPECT_FALSE(File_Exists(outside));

    // A link planted where the folder belongs.
    ASSERT_EQ(Orvane_Ondrel_Stop(), 0);
    const std::string elsewhere = dir_.file("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(rmdir((home_ + "/downloads").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (home_ + "/downloads").c_str()), 0);
    EXPECT_EQ(Orvane_Ondrel_Start(), ONDREL_EXITED_AT_START);
    struct stat st = Stat_Of(elsewhere);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_gid, getegid());
    EXPECT_NE(Read_File(home_ + "/ondrel.log").find("cannot make the download folder " + home_ + "/downloads"),
              std::string::npos);
}

// A FIFO, a symbolic link or a hard link planted at each name that a start
// opens in the home: the start fails at once, never blocks, and writes
// nothing through the link; no client is left running. As root, the web
// server's user plants the FIFO and the link, and the hard link (which
// that user may not make to root's file) stands for one left from before:
// the client, as that user, may not even open it.
TEST_F(ClientPrivilege, PlantedNamesFailTheStartAtOnce) {
    enum Kind { Fifo, Symlink, Hardlink };
    const struct {
        const char* name;
        Kind kind;
        int32_t result;
        int32_t root_result;
    } cases[] = {
        {"ondrel.lock", Fifo, -EINVAL, -EINVAL},
        {"ondrel.lock", Symlink, -ELOOP, -ELOOP},
        {"ondrel.lock", Hardlink, -EMLINK, -EMLINK},
        {"ondrel.log", Fifo, -EINVAL, -EINVAL},
        {"ondrel.log", Symlink, -ELOOP, -ELOOP},
        {"ondrel.log", Hardlink, -EMLINK, -EACCES},
        {"state", Fifo, ONDREL_EXITED_AT_START, ONDREL_EXITED_AT_START},
        {"state", Symlink, ONDREL_EXITED_AT_START, ONDREL_EXITED_AT_START},
        {"ondrel.pid", Fifo, ONDREL_EXITED_AT_START, ONDREL_EXITED_AT_START},
        {"ondrel.pid", Symlink, ONDREL_EXITED_AT_START, ONDREL_EXITED_AT_START},
    };
    const std::string attacker = geteuid() == 0 ? kWebUser : "";
    const std::string target = dir_.file("precious");
    const char* kinds[] = {"a FIFO", "a symbolic link", "a hard link"};
    for (const auto& c : cases) {
        std::string label = std::string(kinds[c.kind]) + " at " + c.name;
        Write_File(target, "precious\n");
        ASSERT_EQ(chmod(target.c_str(), 0600), 0);
        Make_Home(home_);
        std::string planted = home_ + "/" + c.name;
        if (c.kind != Hardlink) {
            Kind kind = c.kind;
            std::string planting = In_Child_As(attacker, [&] {
                int rc = kind == Fifo ? mkfifo(planted.c_str(), 0666) : symlink(target.c_str(), planted.c_str());
                return rc == 0 ? std::string() : std::string(strerror(errno));
            });
            ASSERT_EQ(planting, "") << label;
        } else {
            ASSERT_EQ(link(target.c_str(), planted.c_str()), 0);
        }
        auto begin = std::chrono::steady_clock::now();
        std::string result = In_Child_As("", [] { return std::to_string(Orvane_Ondrel_Start()); }, 4000);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ(result, std::to_string(geteuid() == 0 ? c.root_result : c.result)) << label;
        EXPECT_LT(seconds, 2.0) << label;
        EXPECT_EQ(Read_File(target), "precious\n") << label;
        struct stat st = Stat_Of(target);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << label;
        EXPECT_EQ(st.st_uid, geteuid()) << label;
        EXPECT_EQ(st.st_gid, getegid()) << label;
        EXPECT_TRUE(Daemons_For(home_).empty()) << label;
        for (pid_t left : Daemons_For(home_)) kill(left, SIGKILL);
        ASSERT_EQ(Run_Process({"/bin/rm", "-rf", home_}, {}).exit_status, 0);
    }
}

// A start asks whether the client runs only at a socket that ondrel.sock
// names without a link and that the client's user serves. A link planted
// there to a socket of that user, or a socket of another user planted
// there, gets nothing, though each would answer as the client does; the
// start launches the client, which takes the name back.
TEST_F(ClientPrivilege, OnlyTheClientsOwnSocketIsAsked) {
    const std::string client_user = geteuid() == 0 ? kWebUser : "";
    const struct {
        const char* label;
        std::string decoy_user;
        bool linked;  // a link at ondrel.sock to the decoy; else the decoy's socket itself
    } cases[] = {
        {"a link to a socket of the client's user", client_user, true},
        {"a socket of another user", "nobody", false},
    };
    for (const auto& c : cases) {
        if (!c.decoy_user.empty() && c.decoy_user != client_user && geteuid() != 0) {
            printf("%s: skipped, needs root to serve it as %s\n", c.label, c.decoy_user.c_str());
            continue;
        }
        Make_Home(home_);
        const std::string folder = dir_.file("decoy"), decoy_path = folder + "/decoy.sock";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << c.label;
        if (!c.decoy_user.empty()) {
            const passwd* owner = getpwnam(c.decoy_user.c_str());
            ASSERT_NE(owner, nullptr) << c.label;
            ASSERT_EQ(chown(folder.c_str(), owner->pw_uid, owner->pw_gid), 0) << c.label;
        }
        Decoy_Socket decoy(decoy_path, c.decoy_user);
        ASSERT_TRUE(decoy.Listening()) << c.label;
        const std::string planted = Ondrel_Socket_Path(home_);
        if (c.linked) {
            ASSERT_EQ(symlink(decoy_path.c_str(), planted.c_str()), 0) << c.label;
        } else {
            ASSERT_EQ(rename(decoy_path.c_str(), planted.c_str()), 0) << c.label;
        }
        EXPECT_EQ(Orvane_Ondrel_Start(), 0) << c.label;
        pid_t client = Client_Pid();
        EXPECT_GT(client, 0) << c.label << ": the start took the decoy for the client";
        struct stat st = Stat_Of(planted);
        EXPECT_TRUE(S_ISSOCK(st.st_mode)) << c.label;
        if (client > 0) {
            EXPECT_EQ(long(st.st_uid), Status_Ids(client, "Uid").at(0)) << c.label << ": not the client's socket";
        }
        EXPECT_EQ(decoy.Bytes_Received(), 0) << c.label;
        if (c.linked) {
            EXPECT_TRUE(S_ISSOCK(Stat_Of(decoy_path).st_mode)) << c.label << ": the link's target went";
        }
        ASSERT_EQ(Orvane_Ondrel_Stop(), 0) << c.label;
        ASSERT_EQ(Run_Process({"/bin/rm", "-rf", home_, folder}, {}).exit_status, 0);
    }
}

// The pid file lies in a folder that the web group may write. Replaced by
// one that names another process, which holds its lock, it neither makes a
// stop signal that process nor lets the stop succeed while the client runs.
TEST_F(ClientPrivilege, ReplacedPidFileNeitherAimsNorHidesTheStop) {
    Make_Home(home_);
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    pid_t client = Client_Pid();
    ASSERT_GT(client, 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const passwd* web = geteuid() == 0 ? getpwnam(kWebUser) : nullptr;
    pid_t sleeper = fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        // The attacker, as the web server's user when the test is root: a
        // new pid file with its own pid and lock, renamed over the old one,
        // then a sleep that keeps the lock (a POSIX lock survives execve).
        close(ready[0]);
        if (web && (setgroups(1, &web->pw_gid) != 0 || setgid(web->pw_gid) != 0 || setuid(web->pw_uid) != 0)) _exit(126);
        std::string fresh = home_ + "/.planted";
        int fd = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
        std::string pid = std::to_string(getpid()) + "\n";
        if (fd < 0 || Pid_Lock_Take(fd) != 0 || write(fd, pid.data(), pid.size()) < 0 ||
            rename(fresh.c_str(), Ondrel_Pid_Path(home_).c_str()) != 0 || write(ready[1], "r", 1) != 1)
            _exit(125);
        execl("/bin/sleep", "sleep", "60", nullptr);
        _exit(127);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(Client_Pid(), sleeper) << "the planted pid file does not name the sleeper";
    int32_t stopped = Orvane_Ondrel_Stop();
    EXPECT_TRUE(Alive(sleeper)) << "the stop signalled the process that the pid file names";
    EXPECT_FALSE(stopped == 0 && Alive(client)) << "the stop succeeded while the client runs";
    EXPECT_EQ(stopped, 0);
    EXPECT_FALSE(Alive(client));
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

// A client whose home was deleted under it still runs, with no socket and
// no pid file: the next start ends it before it starts another, so one home
// never has two clients, and a stop finds it too.
TEST_F(ClientPrivilege, OrphanOfADeletedHomeIsEnded) {
    for (const char* then : {"start", "stop"}) {
        ASSERT_EQ(Orvane_Ondrel_Start(), 0) << then;
        pid_t orphan = Client_Pid();
        ASSERT_GT(orphan, 0) << then;
        ASSERT_EQ(Run_Process({"/bin/rm", "-rf", home_}, {}).exit_status, 0);
        ASSERT_TRUE(Alive(orphan)) << then;
        if (std::string(then) == "start") {
            EXPECT_EQ(Orvane_Ondrel_Start(), 0);
            EXPECT_FALSE(Alive(orphan)) << "the orphan runs on beside the new client";
            EXPECT_EQ(Daemons_For(home_).size(), 1u);
        } else {
            EXPECT_EQ(Orvane_Ondrel_Stop(), 0);
            EXPECT_FALSE(Alive(orphan)) << "the stop left the orphan";
        }
        ASSERT_EQ(Orvane_Ondrel_Stop(), 0);
        EXPECT_TRUE(Daemons_For(home_).empty()) << then;
        ASSERT_EQ(Run_Process({"/bin/rm", "-rf", home_}, {}).exit_status, 0);
    }
}

// Every line of the client's log carries its time; each launch writes a
// start line first, so this start's lines are those after the last one;
// a log over 64 KiB moves to ondrel.log.1 at the next launch.
TEST_F(ClientPrivilege, LogLinesCarryTheirTimeAndTheLogIsTrimmed) {
    Make_Home(home_);
    ASSERT_EQ(mkdir((home_ + "/state").c_str(), 0755), 0);  // the client ends at once, saying why
    std::string old_text;
    while (old_text.size() <= 64 * 1024) old_text += "an old line without a time\n";
    Write_File(home_ + "/ondrel.log", old_text);
    if (geteuid() == 0) {
        ASSERT_EQ(chown((home_ + "/ondrel.log").c_str(), web_uid_, web_gid_), 0);
    }
    time_t before = time(nullptr);
    ASSERT_EQ(Orvane_Ondrel_Start(), ONDREL_EXITED_AT_START);
    ASSERT_EQ(Orvane_Ondrel_Start(), ONDREL_EXITED_AT_START);
    EXPECT_EQ(Read_File(home_ + "/ondrel.log.1"), old_text);
    std::string log = Read_File(home_ + "/ondrel.log");
    const std::regex line_form(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ) (ondrel: start of |ondreld: cannot use ).*)");
    std::istringstream lines(log);
    int starts = 0, refusals = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, line_form)) << line;
        tm when = {};
        ASSERT_NE(strptime(match[1].str().c_str(), "%Y-%m-%dT%H:%M:%SZ", &when), nullptr);
        time_t at = timegm(&when);
        EXPECT_GE(at, before - 1) << line;
        EXPECT_LE(at, time(nullptr)) << line;
        if (match[2] == "ondrel: start of ") {
            EXPECT_EQ(starts, refusals) << "a start line before the last start's own lines: " << line;
            ++starts;
        } else {
            ++refusals;
        }
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(refusals, 2);
    EXPECT_NE(log.find(" ondrel: start of " + Client_Program() + " --home " + home_ + " as "), std::string::npos) << log;
}

// A log that cannot move to ondrel.log.1 (a folder is there) is cut in
// place instead, and says so once; the folder is left alone.
TEST_F(ClientPrivilege, LogThatCannotMoveIsCutInPlace) {
    Make_Home(home_);
    ASSERT_EQ(mkdir((home_ + "/state").c_str(), 0755), 0);  // the client ends at once, saying why
    ASSERT_EQ(mkdir((home_ + "/ondrel.log.1").c_str(), 0755), 0);
    Write_File(home_ + "/ondrel.log.1/kept", "x");
    std::string old_text;
    while (old_text.size() <= 64 * 1024) old_text += "an old line without a time\n";
    Write_File(home_ + "/ondrel.log", old_text);
    if (geteuid() == 0) {
        ASSERT_EQ(chown((home_ + "/ondrel.log").c_str(), web_uid_, web_gid_), 0);
    }
    const std::string says = " ondrel: cannot move " + home_ + "/ondrel.log to " + home_ +
                             "/ondrel.log.1 (Is a directory), so its older lines were dropped";
    for (int start = 0; start < 2; ++start) ASSERT_EQ(Orvane_Ondrel_Start(), ONDREL_EXITED_AT_START);
    std::string log = Read_File(home_ + "/ondrel.log");
    EXPECT_LT(log.size(), 4096u) << log;
    EXPECT_EQ(log.find("an old line"), std::string::npos) << log;
    size_t at = log.find(says);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(says, at + 1), std::string::npos) << "said twice: " << log;
    EXPECT_EQ(Read_File(home_ + "/ondrel.log.1/kept"), "x");
}

// The start line names the client's user by name, whoever started it:
// root, or (when root) the web server's user itself, as a web request does.
TEST_F(ClientPrivilege, StartLineNamesTheUserByName) {
    Make_Home(home_);
    std::string user = geteuid() == 0 ? kWebUser : getpwuid(geteuid())->pw_name;
    const std::string line = " ondrel: start of " + Client_Program() + " --home " + home_ + " as " + user + "\n";
    ASSERT_EQ(Orvane_Ondrel_Start(), 0);
    ASSERT_EQ(Orvane_Ondrel_Stop(), 0);
    std::string log = Read_File(home_ + "/ondrel.log");
    EXPECT_NE(log.find(line), std::string::npos) << "root's or the caller's own start: " << log;
    if (geteuid() != 0) return;
    EXPECT_EQ(In_Child_As(kWebUser, [] { return std::to_string(Orvane_Ondrel_Start()); }), "0");
    ASSERT_EQ(Orvane_Ondrel_Stop(), 0);
    log = Read_File(home_ + "/ondrel.log");
    size_t first = log.find(line);
    EXPECT_NE(log.find(line, first + 1), std::string::npos) << "the web server's user's start: " << log;
}

// A socket path over the system's limit is named with its length and the
// limit, by ondrelctl and by the client's log line.
TEST_F(ClientPrivilege, OverLongSocketPathSaysItsLength) {
    const std::string deep = dir_.file(std::string(120, 'd'));
    const std::string socket_path = deep + "/ondrel.sock";
    const std::string says = socket_path + " is " + std::to_string(socket_path.size()) +
                             " bytes long, over the system's limit of 107";
    Run_Result ctl = Run_Process({ONDRELCTL_BIN, "show"}, {{"ONDREL_HOME", deep}});
    EXPECT_EQ(ctl.exit_status, 1);
    EXPECT_NE(ctl.err.find(says), std::string::npos) << ctl.err;
    Run_Result client = Run_Process({Client_Program(), "--home", deep}, {});
    EXPECT_EQ(client.exit_status, 1);
    EXPECT_NE(client.err.find("cannot listen on " + socket_path + ": the path is " + std::to_string(socket_path.size()) +
                              " bytes long, over the system's limit of 107"),
              std::string::npos)
        << client.err;
}

}  // namespace
