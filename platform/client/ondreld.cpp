// ondreld: the stand-in download client. It keeps its state in
// <home>/state (rewritten crash-safely on every change) and answers the
// requests of ondrel_wire.h on <home>/ondrel.sock.
//
// The pid file <home>/ondrel.pid holds its pid. For as long as it runs it
// holds two locks on that file: a POSIX write lock, which F_GETLK names
// with the holder's pid, and an flock, which a shell can test:
//   flock -n -s <home>/ondrel.pid true    fails while the client runs
//
// Who may reach it: when the home's group may write the home, the socket
// and every file it makes get mode 0660 and the home's group, so members
// of that group (the web server's) may control the client; otherwise they
// are its owner's only.
//
//   ondreld --home DIR
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/random.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "group_access.h"
#include "ondrel_wire.h"
#include "write_file_atomic.h"

namespace {

using State = std::map<std::string, std::string>;

const char* const kNumberFields[] = {"register_status", "network_status", "bind_status", "disk_status",
                                     "ever_bind_status", "server_reachable"};
const char* const kTextFields[] = {"activate_key", "version", "user", "download_folder", "step"};
const char* const kSteps[] = {"initializing", "checking_network", "waiting_for_bind", "ready"};

volatile sig_atomic_t g_stop = 0;

void On_Signal(int) { g_stop = 1; }

std::string New_Activate_Key() {
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    unsigned char random[8];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return "ONDREL00";
    std::string key;
    for (unsigned char byte : random) key.push_back(kAlphabet[byte % 32]);
    return key.substr(0, 4) + "-" + key.substr(4);
}

State Initial_State(const std::string& home) {
    return {{"register_status", "0"},   {"network_status", "1"}, {"bind_status", "0"},
            {"disk_status", "1"},       {"ever_bind_status", "0"}, {"server_reachable", "1"},
            {"activate_key", New_Activate_Key()}, {"version", "1.0.0-standin"}, {"user", ""},
            {"download_folder", home + "/downloads"}, {"step", kSteps[0]}};
}

State Load_State(const std::string& home) {
    State state = Initial_State(home);
    FILE* f = fopen((home + "/state").c_str(), "r");
    if (!f) return state;
    char line[8192];
    while (fgets(line, sizeof line, f)) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        size_t eq = text.find('=');
        if (eq != std::string::npos && state.count(text.substr(0, eq))) state[text.substr(0, eq)] = text.substr(eq + 1);
    }
    fclose(f);
    return state;
}

// Crash-safe; the daemon is the one writer, as it holds the pid-file lock.
bool Save_State(const std::string& home, const State& state) {
    std::string text;
    for (const auto& [key, value] : state) text += key + "=" + value + "\n";
    Group_Access access = Group_Access_Of(home);
    Atomic_Write_Options options;
    options.mode = access.file_mode;
    options.group = access.group;
    options.locked = true;
    return Write_File_Atomic(home + "/state", text, options) == 0;
}

bool Is_Number(const std::string& text) {
    if (text.empty() || text.size() > 11) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

struct Daemon {
    std::string home;
    State state;
    bool die_mid_answer = false;
    bool stop_after_reply = false;
    unsigned hang_seconds = 0;

    std::map<std::string, std::string> Info() const {
        std::map<std::string, std::string> fields;
        for (const char* key : {"register_status", "network_status", "bind_status", "disk_status",
                                "ever_bind_status", "activate_key", "version", "user"})
            fields[key] = state.at(key);
        return fields;
    }

    int Change(const State& next) {
        if (!Save_State(home, next)) return -EIO;
        state = next;
        return 0;
    }

    std::string Handle(const std::string& command, const std::string& arg) {
        State next = state;
        if (command == "PING") return Wire_Format_Reply(0, {});
        if (command == "INFO") {
            if (die_mid_answer) {
                std::string half = Wire_Format_Reply(0, Info());
                return half.substr(0, half.size() / 2);
            }
            return Wire_Format_Reply(0, Info());
        }
        if (command == "FOLDER") return Wire_Format_Reply(0, {{"download_folder", state.at("download_folder")}});
        if (command == "FLOW") return Wire_Format_Reply(0, {{"step", state.at("step")}});
        if (command == "SHOW") return Wire_Format_Reply(0, state);
        if (command == "STOP") {
            stop_after_reply = true;
            return Wire_Format_Reply(0, {});
        }
        if (command == "UNBIND") {
            // The client's server releases the binding and hands out a new code.
            if (state.at("server_reachable") == "0") return Wire_Format_Reply(-EHOSTUNREACH, {});
            next["bind_status"] = "0";
            next["user"] = "";
            next["activate_key"] = New_Activate_Key();
            next["step"] = "waiting_for_bind";
            return Wire_Format_Reply(Change(next), {});
        }
        // What happens outside the client, driven by ondrelctl.
        if (command == "BIND") {
            if (state.at("server_reachable") == "0") return Wire_Format_Reply(-EHOSTUNREACH, {});
            next["bind_status"] = "1";
            next["ever_bind_status"] = "1";
            next["user"] = arg.empty() ? "owner" : arg;
            next["activate_key"] = "";
            next["step"] = "ready";
            return Wire_Format_Reply(Change(next), {});
        }
        if (command == "SERVER" || command == "NETWORK") {
            if (arg != "up" && arg != "down") return Wire_Format_Reply(-EINVAL, {});
            next[command == "SERVER" ? "server_reachable" : "network_status"] = arg == "up" ? "1" : "0";
            return Wire_Format_Reply(Change(next), {});
        }
        if (command == "STEP") {
            if (arg == "next") {
                size_t i = 0;
                while (i < std::size(kSteps) && state.at("step") != kSteps[i]) ++i;
                next["step"] = kSteps[i + 1 < std::size(kSteps) ? i + 1 : std::size(kSteps) - 1];
            } else {
                next["step"] = arg;
            }
            return Wire_Format_Reply(Change(next), {});
        }
        if (command == "SET") {
            size_t blank = arg.find(' ');
            std::string key = arg.substr(0, blank), value = blank == std::string::npos ? "" : arg.substr(blank + 1);
            bool number = false, text = false;
            for (const char* k : kNumberFields) number = number || key == k;
            for (const char* k : kTextFields) text = text || key == k;
            if (!(text || (number && Is_Number(value)))) return Wire_Format_Reply(-EINVAL, {});
            next[key] = value;
            return Wire_Format_Reply(Change(next), {});
        }
        if (command == "HANG") {
            hang_seconds = unsigned(atoi(arg.c_str()));
            return Wire_Format_Reply(0, {});
        }
        if (command == "DIE-MID-ANSWER") {
            die_mid_answer = true;
            return Wire_Format_Reply(0, {});
        }
        return Wire_Format_Reply(-ENOSYS, {});
    }

    void Serve_One(int listener) {
        int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) return;
        // A peer gets one second to send its request line.
        std::string request;
        char c;
        while (request.size() < 8192) {
            pollfd pfd = {conn, POLLIN, 0};
            if (poll(&pfd, 1, 1000) <= 0 || read(conn, &c, 1) != 1 || c == '\n') break;
            request.push_back(c);
        }
        size_t blank = request.find(' ');
        std::string command = request.substr(0, blank);
        std::string arg = blank == std::string::npos ? "" : request.substr(blank + 1);
        bool dying = die_mid_answer && command == "INFO";
        std::string reply = Handle(command, arg);
        size_t sent = 0;
        while (sent < reply.size()) {
            ssize_t n = send(conn, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        if (dying) _exit(3);
        close(conn);
    }
};

int Run(const std::string& home) {
    if (mkdir(home.c_str(), 0700) != 0 && errno != EEXIST) return 1;
    Group_Access access = Group_Access_Of(home);
    int pid_fd = open(Ondrel_Pid_Path(home).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (pid_fd < 0 || Apply_Group_Access(pid_fd, access) != 0) return 1;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(pid_fd, F_SETLK, &lock) != 0) return 2;  // another instance runs
    // A shell's status check holds a shared flock for an instant at most.
    while (flock(pid_fd, LOCK_EX) != 0)
        if (errno != EINTR) return 1;
    std::string pid_text = std::to_string(getpid()) + "\n";
    if (ftruncate(pid_fd, 0) != 0 || pwrite(pid_fd, pid_text.data(), pid_text.size(), 0) < 0) return 1;

    Daemon daemon;
    daemon.home = home;
    daemon.state = Load_State(home);
    if (!Save_State(home, daemon.state)) return 1;
    const std::string& downloads = daemon.state["download_folder"];
    if (mkdir(downloads.c_str(), 0755) == 0 && access.shared) {
        if (chown(downloads.c_str(), uid_t(-1), access.group) != 0 || chmod(downloads.c_str(), 02770) != 0) return 1;
    }

    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string path = Ondrel_Socket_Path(home);
    if (path.size() >= sizeof addr.sun_path) return 1;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());  // left by an instance that was killed; we hold the lock
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    mode_t old_mask = umask(access.umask_for_sockets);
    int bound = bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old_mask);
    if (listener < 0 || bound != 0 || listen(listener, 64) != 0) return 1;
    if (access.shared && chown(path.c_str(), uid_t(-1), access.group) != 0) return 1;

    struct sigaction sa = {};
    sa.sa_handler = On_Signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGHUP, SIG_IGN);

    while (!g_stop && !daemon.stop_after_reply) {
        if (daemon.hang_seconds) {
            unsigned seconds = daemon.hang_seconds;
            daemon.hang_seconds = 0;
            sleep(seconds);
            continue;
        }
        pollfd pfd = {listener, POLLIN, 0};
        if (poll(&pfd, 1, 500) > 0) daemon.Serve_One(listener);
    }
    // The pid file stays: its lock, released as the process ends, is what
    // tells a running instance from a stale file.
    unlink(path.c_str());
    close(listener);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || strcmp(argv[1], "--home") != 0 || argv[2][0] != '/') {
        fputs("usage: ondreld --home /ABSOLUTE/DIR\n", stderr);
        return 2;
    }
    return Run(argv[2]);
}
