// ondreld: the stand-in download client. It keeps its state in
// <home>/state (rewritten crash-safely on every change) and answers the
// requests of ondrel_wire.h on <home>/ondrel.sock. It serves every
// connection at once with poll, so a peer that keeps a connection open, or
// sends slowly, never holds up another: each request line must arrive
// within 1 second of its first byte, and a connection idle for 30 seconds
// is closed.
//
// The pid file <home>/ondrel.pid holds its pid. For as long as it runs it
// holds two locks on that file: a POSIX write lock, which F_GETLK names
// with the holder's pid, and an flock, which a shell can test:
//   flock -n -s <home>/ondrel.pid true    fails while the client runs
//
// Every failure that ends it is one line in its standard error, which the
// client's starter sends to <home>/ondrel.log, each line beginning with its
// time (UTC, "2026-12-21T10:00:00Z ondreld: ..."). Exit codes:
//   0  stopped: asked to by STOP, or by SIGTERM or SIGINT
//   1  could not set up (its home, pid file, state, download folder or
//      socket: a name there that is a symbolic link, a FIFO or another
//      wrong kind is refused, never followed or waited on) or could not go
//      on serving
//   2  a usage error, or another instance already runs for this home
//   3  died in the middle of an answer, as DIE-MID-ANSWER asked
//
// Who may reach it: when the home's group may write the home, the socket
// and every file it makes get mode 0660 and the home's group, so members
// of that group (the web server's) may control the client; otherwise they
// are its owner's only.
//
// Which commands it takes from whom (SO_PEERCRED of each connection): the
// ones that the library sends (PING, INFO, FOLDER, FLOW, STOP, UNBIND) from
// anyone who may reach the socket; every other one (what ondrelctl plays:
// SET, BIND, SERVER, NETWORK, STEP, HANG, DIE-MID-ANSWER, SHOW, STATS) only
// from root or from the client's own user. Others get -EPERM, and nothing
// changes.
//
// The download folder lies inside the home (see daemon_state.h); it is
// made and opened one name at a time from the home's descriptor, never
// through a symbolic link.
//
//   ondreld --home DIR
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <list>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "daemon_state.h"
#include "fd_guard.h"
#include "group_access.h"
#include "log_time.h"
#include "monotonic_ms.h"
#include "ondrel_wire.h"
#include "open_regular.h"
#include "pid_lock.h"
#include "unix_address.h"
#include "write_file_atomic.h"

namespace {

enum {
    kRequestLineMs = 1000,  // from a request's first byte to its line feed
    kIdleMs = 30000,        // a kept connection with nothing to do
    kMaxConnections = 128,
    kMaxHangSeconds = 600,
};

enum {
    kExitStopped = 0,
    kExitFailed = 1,
    kExitUsageOrRunning = 2,
    kExitDiedAsAsked = 3,
};

volatile sig_atomic_t g_stop = 0;

// Says in the log why the daemon exits; error is a negative errno, or 0
// when there is none to add. Returns code.
int Exit_Because(const std::string& why, int error, int code = kExitFailed) {
    std::string now = Log_Time();
    if (error != 0) fprintf(stderr, "%s ondreld: %s: %s\n", now.c_str(), why.c_str(), strerror(-error));
    else fprintf(stderr, "%s ondreld: %s\n", now.c_str(), why.c_str());
    return code;
}

// The same for a name in the home that Open_Regular_At refused.
int Exit_Refused(const std::string& path, int error) {
    std::string now = Log_Time();
    fprintf(stderr, "%s ondreld: cannot use %s: %s\n", now.c_str(), path.c_str(), Open_Regular_Reason(error));
    return kExitFailed;
}

bool Refused(int error) { return error == -ELOOP || error == -EINVAL || error == -EMLINK; }

// The download folder, made (when missing) and opened one name at a time
// below the home's descriptor, never through a symbolic link; a folder
// made here is shared as the home is. 0 or a negative errno.
int Make_Download_Folder(int home_fd, const std::string& below, const Group_Access& access) {
    Fd_Guard folder(fcntl(home_fd, F_DUPFD_CLOEXEC, 0));
    if (!folder.Valid()) return -errno;
    for (size_t begin = 0; begin < below.size();) {
        size_t slash = below.find('/', begin);
        std::string name = below.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
        begin = slash == std::string::npos ? below.size() : slash + 1;
        bool made = mkdirat(folder.Get(), name.c_str(), 0755) == 0;
        if (!made && errno != EEXIST) return -errno;
        Fd_Guard next(openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid()) return -errno;
        if (made && access.shared && (fchown(next.Get(), uid_t(-1), access.group) != 0 || fchmod(next.Get(), 02770) != 0))
            return -errno;
        folder = std::move(next);
    }
    return 0;
}

void On_Signal(int) { g_stop = 1; }

// The state file's text into text ("" when there is none yet); a name
// there that is not a regular file is refused. 0 or a negative errno.
int Read_State(int home_fd, std::string& text) {
    text.clear();
    int opened = Open_Regular_At(home_fd, "state", O_RDONLY);
    if (opened == -ENOENT) return 0;
    if (opened < 0) return opened;
    Fd_Guard file(opened);
    char buf[8192];
    ssize_t n;
    while ((n = read(file.Get(), buf, sizeof buf)) > 0 && text.size() < (1u << 20)) text.append(buf, size_t(n));
    return n < 0 ? -errno : 0;
}

// Crash-safe; the daemon is the one writer, as it holds the pid-file lock.
// 0 or a negative errno.
int Save_State(const std::string& home, const Daemon_State& state) {
    Group_Access access = Group_Access_Of(home);
    Atomic_Write_Options options;
    options.mode = access.file_mode;
    options.group = access.group;
    options.locked = true;
    return Write_File_Atomic(home + "/state", Daemon_Format_State(state), options);
}

struct Connection {
    Fd_Guard fd;
    bool trusted = false;  // root or the client's own user: takes every command
    std::string in, out;
    long long line_deadline = 0;  // 0 while no request is partly read
    long long last_active = 0;
};

struct Daemon {
    std::string home;
    Daemon_State state;
    bool die_mid_answer = false;
    bool dying = false;
    bool stop_after_reply = false;
    unsigned hang_seconds = 0;
    unsigned long connections = 0;

    std::string Reply(int status, const Daemon_State& fields = {}) { return Wire_Format_Reply(status, fields); }

    std::string Change(const Daemon_State& next) {
        if (Save_State(home, next) != 0) return Reply(-EIO);
        state = next;
        return Reply(0);
    }

    std::string Ping(const std::string&) { return Reply(0); }
    std::string Info(const std::string&) {
        Daemon_State fields;
        for (const char* key : {"register_status", "network_status", "bind_status", "disk_status", "ever_bind_status",
                                "activate_key", "version", "user"})
            fields[key] = state.at(key);
        std::string reply = Reply(0, fields);
        if (!die_mid_answer) return reply;
        dying = true;
        return reply.substr(0, reply.size() / 2);
    }
    std::string Folder(const std::string&) { return Reply(0, {{"download_folder", state.at("download_folder")}}); }
    std::string Flow(const std::string&) { return Reply(0, {{"step", state.at("step")}}); }
    std::string Show(const std::string&) { return Reply(0, state); }
    std::string Stats(const std::string&) { return Reply(0, {{"connections", std::to_string(connections)}}); }
    std::string Stop(const std::string&) {
        stop_after_reply = true;
        return Reply(0);
    }
    std::string Unbind(const std::string&) {
        // The client's server releases the binding and hands out a new code.
        if (state.at("server_reachable") == "0") return Reply(-EHOSTUNREACH);
        Daemon_State next = state;
        next["bind_status"] = "0";
        next["user"] = "";
        next["activate_key"] = New_Activate_Key();
        next["step"] = "waiting_for_bind";
        return Change(next);
    }
    // What happens outside the client, driven by ondrelctl.
    std::string Bind(const std::string& user) {
        if (int rc = Daemon_Check_Value(Field_Kind::Text, user); rc != 0) return Reply(rc);
        if (state.at("server_reachable") == "0") return Reply(-EHOSTUNREACH);
        Daemon_State next = state;
        next["bind_status"] = "1";
        next["ever_bind_status"] = "1";
        next["user"] = user.empty() ? "owner" : user;
        next["activate_key"] = "";
        next["step"] = "ready";
        return Change(next);
    }
    std::string Up_Or_Down(const char* field, const std::string& arg) {
        if (arg != "up" && arg != "down") return Reply(-EINVAL);
        Daemon_State next = state;
        next[field] = arg == "up" ? "1" : "0";
        return Change(next);
    }
    std::string Server(const std::string& arg) { return Up_Or_Down("server_reachable", arg); }
    std::string Network(const std::string& arg) { return Up_Or_Down("network_status", arg); }
    std::string Step(const std::string& arg) {
        Daemon_State next = state;
        if (arg == "next") {
            size_t i = 0;
            while (i < kDaemonStepCount && state.at("step") != kDaemonSteps[i]) ++i;
            next["step"] = kDaemonSteps[i + 1 < kDaemonStepCount ? i + 1 : kDaemonStepCount - 1];
        } else if (int rc = Daemon_Check_Value(Field_Kind::Text, arg); rc != 0) {
            return Reply(rc);
        } else {
            next["step"] = arg;
        }
        return Change(next);
    }
    std::string Set(const std::string& arg) {
        std::string name, value;
        Daemon_Parse_Request(arg, name, value);
        const Field_Entry* field = Daemon_Field(name);
        if (!field) return Reply(-EINVAL);
        if (int rc = Daemon_Check_Field(*field, value, home); rc != 0) return Reply(rc);
        Daemon_State next = state;
        next[name] = value;
        return Change(next);
    }
    std::string Hang(const std::string& arg) {
        if (arg.empty() || arg.size() > 3 || arg.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(arg) > kMaxHangSeconds)
            return Reply(-EINVAL);
        hang_seconds = unsigned(std::stoul(arg));
        return Reply(0);
    }
    std::string Die_Mid_Answer(const std::string&) {
        die_mid_answer = true;
        return Reply(0);
    }

    std::string Handle(const std::string& line, bool trusted) {
        struct Command {
            const char* name;
            std::string (Daemon::*handle)(const std::string&);
            bool for_anyone;  // what the library sends; the rest is ondrelctl's
        };
        static const Command kCommands[] = {
            {"PING", &Daemon::Ping, true},        {"INFO", &Daemon::Info, true},
            {"FOLDER", &Daemon::Folder, true},    {"FLOW", &Daemon::Flow, true},
            {"STOP", &Daemon::Stop, true},        {"UNBIND", &Daemon::Unbind, true},
            {"SHOW", &Daemon::Show, false},       {"STATS", &Daemon::Stats, false},
            {"BIND", &Daemon::Bind, false},       {"SERVER", &Daemon::Server, false},
            {"NETWORK", &Daemon::Network, false}, {"STEP", &Daemon::Step, false},
            {"SET", &Daemon::Set, false},         {"HANG", &Daemon::Hang, false},
            {"DIE-MID-ANSWER", &Daemon::Die_Mid_Answer, false},
        };
        std::string command, argument;
        Daemon_Parse_Request(line, command, argument);
        for (const Command& c : kCommands)
            if (command == c.name) return c.for_anyone || trusted ? (this->*c.handle)(argument) : Reply(-EPERM);
        return Reply(-ENOSYS);
    }

    // Sends what the connection's answer has left, as far as the peer takes
    // it now; false when the peer is gone.
    static bool Flush(Connection& c, long long now) {
        while (!c.out.empty()) {
            ssize_t n = send(c.fd.Get(), c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            if (n <= 0) return false;
            c.out.erase(0, size_t(n));
            c.last_active = now;
        }
        return true;
    }

    // Reads what the peer has sent and answers its complete requests, one
    // at a time; false when the connection is to be closed.
    bool Serve(Connection& c, short revents, long long now) {
        if (revents & POLLIN) {
            char buf[4096];
            ssize_t n = recv(c.fd.Get(), buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
            if (n > 0) {
                if (c.in.empty()) c.line_deadline = now + kRequestLineMs;
                c.in.append(buf, size_t(n));
                c.last_active = now;
            }
        } else if (revents & (POLLHUP | POLLERR)) {
            return false;
        }
        // Requests sent one after the other are answered in turn, as long as
        // each answer goes out at once.
        if (!Flush(c, now)) return false;
        while (c.out.empty()) {
            size_t nl = c.in.find('\n');
            if (nl == std::string::npos) {
                if (c.in.size() >= ONDREL_MAX_REQUEST) return false;
                break;
            }
            c.out = Handle(c.in.substr(0, nl), c.trusted);
            c.in.erase(0, nl + 1);
            c.line_deadline = c.in.empty() ? 0 : now + kRequestLineMs;
            if (!Flush(c, now)) return false;
            if (dying) _exit(Exit_Because("died in its answer, as asked", 0, kExitDiedAsAsked));
            if (stop_after_reply) return true;
        }
        if (c.line_deadline && now >= c.line_deadline) return false;  // too slow a peer
        return c.out.size() || c.in.size() || now - c.last_active < kIdleMs;
    }

    // Serves until asked to stop (0), or a negative errno when it cannot go
    // on.
    int Run(int listener) {
        std::list<Connection> open;
        while (!g_stop && !stop_after_reply) {
            if (hang_seconds) {
                unsigned seconds = hang_seconds;
                hang_seconds = 0;
                sleep(seconds);
                continue;
            }
            std::vector<pollfd> fds = {{listener, short(open.size() < kMaxConnections ? POLLIN : 0), 0}};
            for (const Connection& c : open) fds.push_back({c.fd.Get(), short(c.out.empty() ? POLLIN : POLLOUT), 0});
            if (poll(fds.data(), fds.size(), 250) < 0 && errno != EINTR) return -errno;
            long long now = Monotonic_Ms();
            size_t i = 1;
            for (auto it = open.begin(); it != open.end(); ++i) {
                bool keep = Serve(*it, fds[i].revents, now);
                if (stop_after_reply) break;
                it = keep ? std::next(it) : open.erase(it);
            }
            while (fds[0].revents & POLLIN && open.size() < kMaxConnections) {
                int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) break;
                ++connections;
                open.emplace_back();
                open.back().fd.Reset(fd);
                // The peer's user as it connected, which the kernel keeps.
                ucred peer = {};
                socklen_t size = sizeof peer;
                open.back().trusted = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                                      (peer.uid == 0 || peer.uid == geteuid());
                open.back().last_active = now;
                Serve(open.back(), POLLIN, now);
            }
        }
        return 0;
    }
};

int Run(const std::string& home) {
    if (mkdir(home.c_str(), 0700) != 0 && errno != EEXIST) return Exit_Because("cannot make " + home, -errno);
    Fd_Guard home_fd(open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!home_fd.Valid()) return Exit_Because("cannot open " + home, -errno);
    // Working in its home tells /proc which home is its own (client_process.h).
    if (fchdir(home_fd.Get()) != 0) return Exit_Because("cannot enter " + home, -errno);
    Group_Access access = Group_Access_Of(home);
    const std::string pid_path = Ondrel_Pid_Path(home);
    int pid_fd = Open_Regular_At(home_fd.Get(), "ondrel.pid", O_RDWR | O_CREAT, 0600);
    if (Refused(pid_fd)) return Exit_Refused(pid_path, pid_fd);
    if (pid_fd < 0) return Exit_Because("cannot open " + pid_path, pid_fd);
    if (int rc = Apply_Group_Access(pid_fd, access); rc != 0) return Exit_Because("cannot share " + pid_path, rc);
    if (int rc = Pid_Lock_Take(pid_fd); rc != 0) {
        if (rc == -EAGAIN) return Exit_Because("another instance runs for " + home, 0, kExitUsageOrRunning);
        return Exit_Because("cannot lock " + pid_path, rc);
    }
    // A shell's status check holds a shared flock for an instant at most.
    while (flock(pid_fd, LOCK_EX) != 0)
        if (errno != EINTR) return Exit_Because("cannot flock " + pid_path, -errno);
    std::string pid_text = std::to_string(getpid()) + "\n";
    if (ftruncate(pid_fd, 0) != 0 || pwrite(pid_fd, pid_text.data(), pid_text.size(), 0) < 0)
        return Exit_Because("cannot write " + pid_path, -errno);

    Daemon daemon;
    daemon.home = home;
    std::string state_text;
    if (int rc = Read_State(home_fd.Get(), state_text); rc != 0)
        return Refused(rc) ? Exit_Refused(home + "/state", rc) : Exit_Because("cannot read " + home + "/state", rc);
    daemon.state = Daemon_Parse_State(state_text, home);
    if (int rc = Save_State(home, daemon.state); rc != 0) return Exit_Because("cannot write " + home + "/state", rc);
    const std::string& downloads = daemon.state["download_folder"];
    if (int rc = Make_Download_Folder(home_fd.Get(), Daemon_Folder_In_Home(downloads, home), access); rc != 0)
        return Exit_Because("cannot make the download folder " + downloads, rc);

    sockaddr_un addr;
    std::string path = Ondrel_Socket_Path(home);
    if (Unix_Address(path, addr) != 0)
        return Exit_Because("cannot listen on " + path + ": the path is " + std::to_string(path.size()) +
                                " bytes long, over the system's limit of " + std::to_string(sizeof addr.sun_path - 1),
                            0);
    unlinkat(home_fd.Get(), "ondrel.sock", 0);  // left by an instance that was killed; we hold the lock
    Fd_Guard listener(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.Valid()) return Exit_Because("cannot make a socket", -errno);
    mode_t old_mask = umask(access.umask_for_sockets);
    int bound = bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int bind_error = errno;
    umask(old_mask);
    if (bound != 0) return Exit_Because("cannot bind " + path, -bind_error);
    if (listen(listener.Get(), 64) != 0) return Exit_Because("cannot listen on " + path, -errno);
    if (access.shared && fchownat(home_fd.Get(), "ondrel.sock", uid_t(-1), access.group, AT_SYMLINK_NOFOLLOW) != 0)
        return Exit_Because("cannot share " + path, -errno);

    struct sigaction sa = {};
    sa.sa_handler = On_Signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGHUP, SIG_IGN);

    int served = daemon.Run(listener.Get());
    // The pid file stays: its lock, released as the process ends, is what
    // tells a running instance from a stale file.
    unlinkat(home_fd.Get(), "ondrel.sock", 0);
    return served == 0 ? kExitStopped : Exit_Because("cannot serve", served);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || strcmp(argv[1], "--home") != 0 || argv[2][0] != '/') {
        fputs("usage: ondreld --home /ABSOLUTE/DIR\n", stderr);
        return kExitUsageOrRunning;
    }
    return Run(argv[2]);
}
