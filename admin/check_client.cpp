// The download client: its program, its home and the names in it, and
// whether it runs and answers. Root knows the client by /proc and by who
// holds the lock on its pid file (pid_lock.h); what the web server does with
// the home (make a file, read the log, send a PING) is tried as the web
// server's user.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "check.h"
#include "client_layout.h"
#include "client_watch.h"
#include "elf_arch.h"
#include "fd_guard.h"
#include "file_kind.h"
#include "log_time.h"
#include "monotonic_ms.h"
#include "open_regular.h"
#include "pid_lock.h"
#include "say.h"
#include "socket_file.h"
#include "unix_address.h"

namespace {

enum {
    kMakeFileMs = 5000,
    kLogMs = 2000,
    kPingMs = 5000,
    kAnswerMs = 3000,
    kLogTailBytes = 65536,
    kSocketPathMost = 107,  // a Unix socket's address: 108 bytes with its closing NUL
    kAtOnceSeconds = 3,     // a client that ends this soon after its start ended at once
};

// The PING probe's exit statuses.
enum {
    kAnswered = 0,
    kSilent = 1,      // no reply line within 3 seconds
    kNoConnect = 2,   // prints the errno
    kNotSocket = 3,   // prints the mode in octal
    kOtherUser = 4,   // prints "UID PID" of the socket's server
};

// In the probe: the name is opened without following it and must be a
// socket, which is reached through that descriptor, so nothing swapped in
// meanwhile is reached; its server must run as the client's user before it
// is sent anything: the client's user, or the web server's, as whom a
// request launches it.
int Ping_Probe(const std::string& path, uid_t client_uid, uid_t web_uid) {
    Fd_Guard target;
    struct stat st;
    size_t slash = path.rfind('/');
    int opened = Open_Socket_File(path.substr(0, slash), path.c_str() + slash + 1, target, st);
    if (opened == -ENOTSOCK || opened == -ELOOP) {
        printf("%o", unsigned(st.st_mode));
        return kNotSocket;
    }
    if (opened != 0) {
        errno = -opened;
        return Print_Errno(kNoConnect);
    }
    Fd_Guard sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr;
    if (!sock.Valid() || Socket_File_Address(target.Get(), addr) != 0) return Print_Errno(kNoConnect);
    // A server whose backlog is full makes connect wait: as long as a reply.
    timeval bound = {kAnswerMs / 1000, 0};
    setsockopt(sock.Get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    long long deadline = Monotonic_Ms() + kAnswerMs;
    if (connect(sock.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return errno == EAGAIN || errno == EINPROGRESS ? kSilent : Print_Errno(kNoConnect);
    ucred peer = {};
    socklen_t size = sizeof peer;
    if (getsockopt(sock.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return Print_Errno(kNoConnect);
    if (peer.uid != client_uid && peer.uid != web_uid) {
        printf("%u %d", unsigned(peer.uid), int(peer.pid));
        return kOtherUser;
    }
    const std::string request = std::string(kClientPing) + "\n";
    if (send(sock.Get(), request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return kSilent;
    size_t got = 0;
    for (long long left; (left = deadline - Monotonic_Ms()) > 0;) {
        pollfd ready = {sock.Get(), POLLIN, 0};
        if (poll(&ready, 1, int(left)) <= 0) continue;
        char buf[256];
        ssize_t n = read(sock.Get(), buf, sizeof buf);
        if (n <= 0) return got > 0 ? kAnswered : kSilent;
        got += size_t(n);
        for (ssize_t i = 0; i < n; ++i)
            if (buf[i] == '\n') return kAnswered;
    }
    return kSilent;
}

// In the probe: the log's last 64 KiB.
int Log_Tail_Probe(const std::string& log) {
    int fd = Open_Regular_At(AT_FDCWD, log.c_str(), O_RDONLY);
    if (fd < 0) return 1;
    Fd_Guard file(fd);
    struct stat st;
    if (fstat(fd, &st) != 0) return 1;
    off_t from = st.st_size > kLogTailBytes ? st.st_size - kLogTailBytes : 0;
    char buf[8192];
    for (ssize_t n; (n = pread(fd, buf, sizeof buf, from)) > 0; from += n) fwrite(buf, 1, size_t(n), stdout);
    return 0;
}

bool Dated(const std::string& line) {
    const char* form = "dddd-dd-ddTdd:dd:ddZ ";
    if (line.size() < 21) return false;
    for (size_t i = 0; i < 21; ++i)
        if (form[i] == 'd' ? !(line[i] >= '0' && line[i] <= '9') : line[i] != form[i]) return false;
    return true;
}

// A log line's time, from its first 20 characters; 0 when undated.
time_t Line_Time(const std::string& line) {
    if (!Dated(line)) return 0;
    struct tm when;
    memset(&when, 0, sizeof when);
    if (!strptime(line.c_str(), "%Y-%m-%dT%H:%M:%SZ", &when)) return 0;
    return timegm(&when);
}

// A line as check quotes it: tabs as blanks, no other control character.
std::string Plain(const std::string& text) {
    std::string line;
    for (char c : text)
        if (c == '\t') line += ' ';
        else if ((unsigned char)c >= 0x20 && c != 0x7f) line += c;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// The client's last run as its log tells it: the launcher's start line,
// then nothing when it ended as asked (a stop or an unbinding), or the
// line of the failure that ended it.
struct Last_Run {
    bool started = false;   // the log's tail holds a start line
    time_t started_at = 0;
    std::string program;    // the program that the start line names
    std::string failure;    // the last line after it, "" when none
    time_t failed_at = 0;   // that line's time, 0 when undated
};

Last_Run Read_Last_Run(const Check_Context& ctx, const std::string& log) {
    Last_Run run;
    struct stat st;
    if (!ctx.web_ok || lstat(log.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return run;
    Step_Result tail = Probe(ctx, kLogMs, [&] { return Log_Tail_Probe(log); });
    if (!tail.Ok()) return run;
    const std::string marker = kClientLogStartMarker, note = kClientLogNoteMarker;
    size_t at = 0;
    while (at < tail.output.size()) {
        size_t end = tail.output.find('\n', at);
        if (end == std::string::npos) end = tail.output.size();
        std::string line = Plain(tail.output.substr(at, end - at));
        at = end + 1;
        if (line.empty()) continue;
        if (Dated(line) && line.compare(20, marker.size(), marker) == 0) {
            run.started = true;
            run.started_at = Line_Time(line);
            std::string rest = line.substr(20 + marker.size());
            run.program = rest.substr(0, rest.find(" --home "));
            run.failure.clear();
            run.failed_at = 0;
        } else if (!(Dated(line) && line.compare(20, note.size(), note) == 0)) {
            // A note of the running client's is no cause of its end.
            run.failure = line;
            run.failed_at = Line_Time(line);
        }
    }
    // An undated last line (a program's own words) was written when the
    // log was.
    if (!run.failure.empty() && run.failed_at == 0) run.failed_at = st.st_mtime;
    return run;
}

// The log's last line in plain text, with when it was written: its own time
// when it starts with one, else the log's modification time. Read as the
// web server's user; "" when that user cannot read it.
std::string Last_Log_Line(const Check_Context& ctx, const std::string& log) {
    struct stat st;
    if (!ctx.web_ok || lstat(log.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    Step_Result tail = Probe(ctx, kLogMs, [&] { return Log_Tail_Probe(log); });
    if (tail.timed_out)
        return "; reading its log " + log + " as the web server's user " + ctx.web.name + " did not end within " +
               std::to_string(kLogMs / 1000) + " seconds";
    if (!tail.Ok()) return "";
    std::string text = tail.output;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    text = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::string line = Plain(text);
    if (line.empty()) return "";
    if (Dated(line)) return "; its log's last line, written " + line.substr(0, 20) + ": " + line.substr(21);
    return "; its log's last line, undated (the log was last written " + Log_Time(st.st_mtime) + "): " + line;
}

// The client program is a program: a false one names why. Its fix is the
// one line for a client that does not run: it starts it too.
bool Client_Program_Sound(Check_Context& ctx, bool running) {
    const Admin_Settings& settings = ctx.settings;
    const std::string& program = settings.client_program;
    const std::string then_start = running ? "" : " && " + ctx.init_cmd + " start";
    const std::string install = "# install the download client at " + program + ", or export ONDREL_PROGRAM=PATH" +
                                (running ? "" : ", then " + ctx.init_cmd + " start");
    struct stat st;
    if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::string fix = install;
        const char* given = getenv("ONDREL_PROGRAM");
        struct stat fallback;
        if (given && *given && stat(settings.default_client_program.c_str(), &fallback) == 0 && S_ISREG(fallback.st_mode) &&
            access(settings.default_client_program.c_str(), X_OK) == 0)
            fix = "unset ONDREL_PROGRAM" + then_start + " # the platform's " + settings.default_client_program + " is installed";
        Problem(ctx, "the download client is not installed at " + program + ", so it cannot run (error 5802)", fix);
        return false;
    }
    if (access(program.c_str(), X_OK) != 0) {
        Problem(ctx, "the download client " + program + " may not be run, so it cannot run (error 5802)",
                "chmod 0755 " + Shell_Quote(program) + then_start);
        return false;
    }
    char real[PATH_MAX];
    std::string path = realpath(program.c_str(), real) ? real : program;
    char head[2] = {};
    Fd_Guard file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    bool script = file.Valid() && read(file.Get(), head, 2) == 2 && head[0] == '#' && head[1] == '!';
    if (Elf_Arch(path) == "none" && !script) {
        Problem(ctx, "the download client " + program + " is not a program (neither ELF nor a script), so it cannot run",
                install);
        return false;
    }
    return true;
}

// What the client keeps beside its own files: where its log moves its
// older lines, which must not be a folder (a file moves over anything
// else), and the copy of a state file that it could not read whole.
void Check_Client_Files(Check_Context& ctx) {
    const std::string& home = ctx.settings.client_home;
    const std::string old_log = Client_Path(home, kClientLogName) + ".1";
    if (Kind_Of(old_log) == File_Kind::Folder)
        Problem(ctx,
                old_log + " is a folder, where the client's log moves its older lines, so the log is cut instead and " +
                    "they are lost",
                Removal_Command(File_Kind::Folder, old_log));
    const std::string broken = Client_Path(home, kClientBrokenStateName);
    File_Kind kind = Kind_Of(broken);
    if (kind != File_Kind::Missing)
        Problem(ctx,
                "the client could not read its state file " + Client_Path(home, kClientStateName) +
                    " whole at a start and kept its text at " + broken +
                    ", so what it lacked started afresh: its log names what, and a lost user is bound again on the app's page",
                Removal_Command(kind, broken) + " # once you have read it");
}

// The fix for a client program that ends at once: the platform's own
// program when a setting names another, else a remark, as no start mends
// the program.
std::string Own_Fault_Fix(const Check_Context& ctx) {
    const Admin_Settings& settings = ctx.settings;
    const std::string& fallback = settings.default_client_program;
    const char* given = getenv("ONDREL_PROGRAM");
    struct stat st;
    if (given && *given && fallback != settings.client_program && stat(fallback.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(fallback.c_str(), X_OK) == 0)
        return "unset ONDREL_PROGRAM && " + ctx.init_cmd + " start # the platform's " + fallback + " is installed";
    return "# the download client's own fault: reinstall it, or export ONDREL_PROGRAM=PATH to one that works (the web "
           "server must get the same setting)";
}

// The client does not run: a stop that was asked for is a state (its last
// run ended in order: the start line is the log's last, its socket gone,
// as only a client asked to stop removes it); a program that ends at once
// is that program's fault; anything else is mended by a start.
void Not_Running(Check_Context& ctx) {
    const Admin_Settings& settings = ctx.settings;
    const std::string& home = settings.client_home;
    const std::string log = Client_Path(home, kClientLogName);
    const std::string start = ctx.init_cmd + " start # or open the app's page, which starts it";
    Last_Run run = Read_Last_Run(ctx, log);
    bool socket_left = Kind_Of(Client_Path(home, kClientSocketName)) != File_Kind::Missing;
    bool ran = Kind_Of(Client_Path(home, kClientPidName)) == File_Kind::File;
    if (run.started && run.failure.empty() && ran && !socket_left) {
        Note("the download client was stopped as asked (by a stop or an unbinding) and does not run; opening the app's "
             "page or " + ctx.init_cmd + " start starts it again");
        return;
    }
    if (run.started && !run.failure.empty() && run.program == settings.client_program && run.started_at > 0 &&
        run.failed_at >= run.started_at && run.failed_at - run.started_at <= kAtOnceSeconds) {
        std::string said = run.failure.size() > 21 && Dated(run.failure) ? run.failure.substr(21) : run.failure;
        Problem(ctx,
                "the download client " + settings.client_program + " ended at once when it last started, saying: " + said,
                Own_Fault_Fix(ctx));
        return;
    }
    if (run.started && run.failure.empty()) {
        Problem(ctx,
                "the download client is not running: it last started at " + Log_Time(run.started_at) +
                    " and ended without a word in its log" +
                    (socket_left ? ", leaving its socket behind (it was killed, or it crashed)" : ""),
                start);
        return;
    }
    Problem(ctx, "the download client is not running" + Last_Log_Line(ctx, log), start);
}

std::string Pid_List(const std::vector<pid_t>& pids, const std::string& lead, const std::string& between) {
    std::string text;
    for (pid_t pid : pids) text += (text.empty() ? "" : between) + lead + std::to_string(pid);
    return text;
}

}  // namespace

void Check_Client(Check_Context& ctx) {
    const Admin_Settings& settings = ctx.settings;
    const std::string& home = settings.client_home;
    const std::string socket = Client_Path(home, kClientSocketName);
    const std::string pid_file = Client_Path(home, kClientPidName);
    const std::string log = Client_Path(home, kClientLogName);
    const std::string& user = settings.web_user;
    if (!Absolute_Setting(home) || !Absolute_Setting(settings.client_program)) return;
    const std::string restart = ctx.init_cmd + " restart # start gives the home group " + settings.web_group + ", mode 2770";
    // The socket's path must fit the system's sun_path (108 bytes, its end
    // byte included), or the client cannot listen at all.
    if (socket.size() > kSocketPathMost) {
        std::string fix = "# give ONDREL_HOME a path of at most " + std::to_string(kSocketPathMost - 12) +
                          " bytes, to the web server and this shell alike";
        const char* given = getenv("ONDREL_HOME");
        if (given && *given) fix = "unset ONDREL_HOME " + fix;
        Problem(ctx,
                "the client's socket path " + socket + " is " + std::to_string(socket.size()) +
                    " bytes long, over the system's limit of 107 (108 with its end byte), so the client cannot listen and "
                    "never starts",
                fix);
        return;
    }
    const std::vector<Client_Seen> seen = Clients_Of(settings);
    bool program_ok = Client_Program_Sound(ctx, !seen.empty());
    // A client that holds no lock on the pid file that its home has now
    // runs without its home: deleted or replaced under it, so a start would
    // run a second client for the same home.
    std::vector<pid_t> strays;
    for (const Client_Seen& client : seen)
        if (!client.holds_pid_lock) strays.push_back(client.pid);
    if (!strays.empty()) {
        Problem(ctx,
                "the download client (pid " + Pid_List(strays, "", " ") + ") runs for " + home +
                    " but holds no lock on its pid file " + pid_file +
                    " (the home was deleted or replaced under it), so a start would run a second client for the same home",
                "kill " + Pid_List(strays, "", " ") + " && tail " + Pid_List(strays, "--pid=", " ") + " -f /dev/null && " +
                    ctx.init_cmd + " start");
        return;
    }
    struct stat home_st;
    File_Kind home_kind = lstat(home.c_str(), &home_st) == 0 ? Kind_Of_Mode(home_st.st_mode) : File_Kind::Missing;
    if (home_kind == File_Kind::Missing) {
        Problem(ctx, "the client's home " + home + " is missing", ctx.init_cmd + " start # makes it");
        return;
    }
    if (home_kind != File_Kind::Folder) {
        Problem(ctx, "the client's home " + home + " is " + Kind_Words(home_kind) + ", not a folder",
                Removal_Command(home_kind, home) + " && " + ctx.init_cmd + " start");
        return;
    }
    for (const std::string& name : {pid_file, socket, log, Client_Path(home, kClientStateName)}) {
        File_Kind kind = Kind_Of(name);
        if (kind == File_Kind::Missing || kind == File_Kind::File || (name == socket && kind == File_Kind::Socket)) continue;
        Problem(ctx, name + " is " + Kind_Words(kind) + ", which the client refuses, so it cannot run",
                Removal_Command(kind, name) + " && " + ctx.init_cmd + " restart");
        return;
    }
    if ((home_st.st_mode & 002) != 0)
        Problem(ctx, "the client's home " + home + " is " + Described(home) + ", so anyone may control the client",
                "chmod 2770 " + Shell_Quote(home));
    Check_Client_Files(ctx);
    if (ctx.web_ok) {
        // When no file can be made, whether the home can still be searched
        // (a name in it looked up) tells a client that cannot save its state
        // from one that orvane cannot reach at all.
        Step_Result made = Probe(ctx, kMakeFileMs, [&] {
            int error = Make_And_Remove_File(home);
            if (error == 0) return 0;
            struct stat st;
            bool searchable = lstat(socket.c_str(), &st) == 0 || errno != EACCES;
            printf("%d %d", error, searchable ? 1 : 0);
            return 1;
        });
        if (made.timed_out) {
            Problem(ctx,
                    "making a file in the client's home " + home + " as the web server's user " + user +
                        " did not end within 5 seconds, so the client may not save its state",
                    "# check the file system of " + home + " (mount point " + Mount_Point(home) + ")");
            return;
        }
        if (!made.Ok()) {
            int error = 0, searchable = 0;
            sscanf(made.output.c_str(), "%d %d", &error, &searchable);
            // A running client answers but cannot save a change; one that
            // starts cannot save its state and ends at once.
            std::string denied = "so orvane may not reach the client (5401 Permission denied (-13))";
            if (searchable && Pid_Lock_Holder(pid_file) != 0)
                denied = "so the client cannot save its state: get_information works, but an unbinding fails "
                         "(5401 Permission denied (-13))";
            else if (searchable)
                denied = "so the client cannot save its state, and a start fails (5401 No such process (-3))";
            Why_No_File(ctx, "the client's home " + home, home, error > 0 ? error : EIO, denied,
                        "so the client cannot save its state and an unbinding fails", restart);
            return;
        }
    }
    pid_t holder = Pid_Lock_Holder(pid_file);
    if (holder == 0) {
        // A program that cannot run has its own line, whose fix is the one.
        if (program_ok) Not_Running(ctx);
        return;
    }
    if (!ctx.web_ok) return;
    User_Identity client;
    if (Look_Up_User(settings.client_user, client) != 0) {
        Problem(ctx,
                "there is no user " + settings.client_user +
                    ", the client's user, so check cannot tell whether the client serves its socket " + socket,
                "# export ONDREL_USER=USER, the user that the download client runs as");
        return;
    }
    const std::string pid = std::to_string(holder);
    Step_Result ping = Probe(ctx, kPingMs, [&] { return Ping_Probe(socket, client.uid, ctx.web.uid); });
    if (ping.timed_out) {
        Problem(ctx,
                "the PING to the download client (pid " + pid + ") on " + socket + " as the web server's user " + user +
                    " did not end within " + std::to_string(kPingMs / 1000) + " seconds",
                ctx.init_cmd + " restart # its log is " + log);
    } else if (ping.status == kAnswered) {
    } else if (ping.status == kSilent) {
        Problem(ctx,
                "the download client (pid " + pid +
                    ") runs but does not answer within 3 seconds (5401 Connection timed out (-110))",
                ctx.init_cmd + " restart # its log is " + log);
    } else if (ping.status == kNoConnect && atoi(ping.output.c_str()) == EACCES) {
        Problem(ctx,
                "the client's socket " + socket + " is " + Described(socket) +
                    ", so orvane may not reach the client (5401 Permission denied (-13))",
                ctx.init_cmd + " restart");
    } else if (ping.status == kNotSocket) {
        File_Kind kind = Kind_Of_Mode(mode_t(strtoul(ping.output.c_str(), nullptr, 8)));
        Problem(ctx, socket + " is " + Kind_Words(kind) + ", which the client refuses, so it cannot run",
                Removal_Command(kind, socket) + " && " + ctx.init_cmd + " restart");
    } else if (ping.status == kOtherUser) {
        unsigned long uid = strtoul(ping.output.c_str(), nullptr, 10);
        size_t space = ping.output.find(' ');
        std::string server_pid = space == std::string::npos ? "?" : ping.output.substr(space + 1);
        Problem(ctx,
                "the client's socket " + socket + " is served by " +
                    (User_Name_Of(uid_t(uid)).empty() ? "uid " + std::to_string(uid) : User_Name_Of(uid_t(uid))) + " (pid " + server_pid +
                    "), not by the client's user " + settings.client_user +
                    ", so check sent it no PING and orvane would talk to another program",
                ctx.init_cmd + " restart # the client makes its socket anew");
    } else {
        Problem(ctx,
                "the download client (pid " + pid + ") runs but its socket " + socket + " takes no connection (" +
                    Errno_Words(ping.output) + ")",
                ctx.init_cmd + " restart # its log is " + log);
    }
}
