// The download client: its program, its home and the names in it, and
// whether it runs and answers. Root knows the client by /proc and by who
// holds the lock on its pid file (pid_lock.h); what the web server does with
// the home (make a file, read the log, send a PING) is tried as the web
// server's user.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "client_impostor.h"
#include "client_parts.h"
#include "client_watch.h"
#include "file_kind.h"
#include "join_words.h"
#include "pid_lock.h"
#include "platform_contract.h"
#include "say.h"
#include "unix_address.h"

namespace {

enum {
    kMakeFileMs = 5000,
    kPingMs = 5000,
};

// The pids, each after lead, as words.
std::vector<std::string> Pid_Words(const std::vector<pid_t>& pids, const std::string& lead = "") {
    std::vector<std::string> words;
    for (pid_t pid : pids) words.push_back(lead + std::to_string(pid));
    return words;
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
        Problem(ctx, Socket_Path_Too_Long(socket) + " and never starts", fix);
        return;
    }
    // A process of the home that runs another program than the client's
    // is no client (status and start do not count it), but a stop ends it.
    // At the program's own path, it is another file there: one bound over
    // it in the process's own mount namespace, or one replaced since. One
    // that holds the pid file's lock has the line of what stands in the
    // client's place (client_impostor.h), with its fix.
    for (const Client_Seen& other : Home_Processes(settings)) {
        if (!other.other_program || other.holds_pid_lock) continue;
        std::string runs = other.runs == settings.client_program
                               ? "another file than the client's program at its path " + Quoted(other.runs)
                               : Quoted(other.runs) + ", not the client's program " + settings.client_program;
        Problem(ctx,
                "process " + std::to_string(other.pid) + " claims the download client's home " + home + " but runs " + runs +
                    ", so it is no client",
                ctx.init_cmd + " restart # ends every process of the home and starts the client");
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
        // The fix waits for them to end with kill -0 and sleep, which
        // busybox has too (tail --pid it has not).
        Problem(ctx,
                "the download client (pid " + Join_Words(Pid_Words(strays)) + ") runs for " + home +
                    " but holds no lock on its pid file " + pid_file +
                    " (the home was deleted or replaced under it), so a start would run a second client for the same home",
                "kill " + Join_Words(Pid_Words(strays)) + " && while " +
                    Join_Words(Pid_Words(strays, "kill -0 "), " 2>/dev/null || ") + " 2>/dev/null; do sleep 1; done && " +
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
                restart);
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
            Step_Value("errno", error);
            Step_Value("searchable", searchable ? 1 : 0);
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
            int error = int(made.Number("errno"));
            bool searchable = made.Number("searchable") == 1;
            // A running client answers but cannot save a change; one that
            // starts cannot save its state and ends at once.
            std::string denied = "so orvane may not reach the client (5401 Permission denied (-13))";
            if (searchable && Pid_Lock_Holder(pid_file) != 0)
                denied = "so the client cannot save its state: get_information works, but an unbinding fails "
                         "(5401 Permission denied (-13))";
            else if (searchable)
                denied = "so the client cannot save its state, and every start of it fails: it ends at once, and the "
                         "app's page cannot reach it";
            Why_No_File(ctx, "the client's home " + home, home, error > 0 ? error : EIO, denied,
                        "so the client cannot save its state and an unbinding fails", restart);
            return;
        }
    }
    pid_t holder = Pid_Lock_Holder(pid_file);
    // A holder of the lock that is no client of the home: a start takes it
    // for the client and launches none.
    bool client_holds = false;
    for (const Client_Seen& client : seen) client_holds = client_holds || client.holds_pid_lock;
    if (holder != 0 && !client_holds && ctx.web_ok) {
        std::string what, fix;
        if (Impostor_Problem(settings, Find_Client_Impostors(settings, ctx.web), ctx.init_cmd, what, fix)) {
            Problem(ctx, what, fix);
            return;
        }
    }
    if (holder == 0) {
        // A program that cannot run has its own line, whose fix is the one.
        if (program_ok) Not_Running(ctx);
        return;
    }
    if (!ctx.web_ok) return;
    User_Identity client;
    // A client's user that does not exist has its line (check/client_user.cpp).
    if (Look_Up_User(settings.client_user, client) != 0) return;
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
    } else if (ping.status == kNoConnect && ping.Number("errno") == EACCES) {
        Problem(ctx,
                "the client's socket " + socket + " is " + Described(socket) +
                    ", so orvane may not reach the client (5401 Permission denied (-13))",
                ctx.init_cmd + " restart");
    } else if (ping.status == kNotSocket) {
        File_Kind kind = Kind_Of_Mode(mode_t(ping.Number("mode")));
        Problem(ctx, socket + " is " + Kind_Words(kind) + ", which the client refuses, so it cannot run",
                Removal_Command(kind, socket) + " && " + ctx.init_cmd + " restart");
    } else if (ping.status == kOtherUser) {
        unsigned long uid = (unsigned long)ping.Number("uid");
        std::string server_pid = ping.Value("pid").empty() ? "?" : std::to_string(ping.Number("pid"));
        Problem(ctx,
                "the client's socket " + socket + " is served by " +
                    (User_Name_Of(uid_t(uid)).empty() ? "uid " + std::to_string(uid) : User_Name_Of(uid_t(uid))) + " (pid " + server_pid +
                    "), not by the client's user " + settings.client_user +
                    ", so check sent it no PING and orvane would talk to another program",
                ctx.init_cmd + " restart # the client makes its socket anew");
    } else {
        Problem(ctx,
                "the download client (pid " + pid + ") runs but its socket " + socket + " takes no connection (" +
                    Errno_Words(ping) + ")",
                ctx.init_cmd + " restart # its log is " + log);
    }
}
