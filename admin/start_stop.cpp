// start, stop, restart and status.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "actions.h"
#include "client_impostor.h"
#include "client_log.h"
#include "client_watch.h"
#include "file_kind.h"
#include "platform_contract.h"
#include "prepare.h"
#include "release_judgement.h"
#include "say.h"
#include "unix_address.h"
#include "upgrade.h"
#include "web_server_seen.h"
#include "web_step.h"

namespace {

enum {
    kServiceMs = 30000,  // orvaneservice start or stop
    kClaimTermMs = 2000,
    kClaimKillMs = 1000,
};

std::string Home_Path(const Admin_Settings& settings, const char* name) {
    return Client_Path(settings.client_home, name);
}

// orvaneservice and the client library take the client's settings from
// their environment: this call's, so that the client that root starts runs
// as the client's user (the web server's, unless set) with the kept paths.
void Run_Service(const Admin_Settings& settings, const char* word) {
    setenv("ONDREL_USER", settings.client_user.c_str(), 1);
    setenv("ONDREL_HOME", settings.client_home.c_str(), 1);
    setenv("ONDREL_PROGRAM", settings.client_program.c_str(), 1);
    setenv("NAS_SESSION_STORE", settings.session_store.c_str(), 1);
    Step_Result ran = Run_Root_Program({settings.package + "/bin/orvaneservice", word}, kServiceMs);
    if (ran.timed_out)
        Say_To_Stderr(std::string("orvaneservice ") + word + " did not end within " + std::to_string(kServiceMs / 1000) +
            " s, so it was killed");
}

// The names in the home that the client's start opens as root
// (orvaneservice start, and the client it starts), of the kind each must be.
bool Home_Sound(const Admin_Settings& settings) {
    bool files = Kinds_Sound(File_Kind::File, {Home_Path(settings, kClientPidName), Home_Path(settings, kClientStartLockName),
                                               Home_Path(settings, kClientLogName), Home_Path(settings, kClientStateName)});
    bool socket = Kinds_Sound(File_Kind::Socket, {Home_Path(settings, kClientSocketName)});
    return files && socket;
}

bool Socket_Too_Long(const Admin_Settings& settings) {
    std::string socket = Home_Path(settings, kClientSocketName);
    if (socket.size() <= kSocketPathMost) return false;
    Say_To_Stderr(Socket_Path_Too_Long(socket) + " there; fix: set ONDREL_HOME to a shorter path");
    return true;
}

// Settings that the running web server does not have would give etc/ and
// the client's home to what it cannot use: said, before anything changes.
void Refuse_Other_Web_Server(const Admin_Settings& settings, const char* action) {
    Server_Mismatch mismatch = Compare_With_Web_Server(settings);
    if (!mismatch.what.empty())
        Fail(mismatch.what + "; so " + action + " changed nothing; fix: " + mismatch.fix);
}

// A client user that does not exist: the client library would refuse the
// start, and the client would write nothing to its log.
void Refuse_Unknown_Client_User(const Admin_Settings& settings) {
    User_Identity client;
    if (geteuid() != 0 || Look_Up_User(settings.client_user, client) == 0) return;
    bool kept = settings.source.at("ONDREL_USER") == Setting_Source::Kept;
    Fail("there is no user " + settings.client_user + " (ONDREL_USER, " + Source_Words(settings, "ONDREL_USER") +
         "), as whom root starts the download client; fix: " +
         (kept ? Shell_Quote(settings.init_script) + " setup ONDREL_USER=" : std::string("unset ONDREL_USER")) +
         " # the client then runs as the web server's user " + settings.web_user);
}

}  // namespace

int Start_Action(const Admin_Settings& settings) {
    Refuse_Other_Web_Server(settings, "start");
    Refuse_Unknown_Client_User(settings);
    Prepare_Install(settings);
    // The page shows "signed by" only for a record that root judged for
    // this install (one that a package unpacked over it left is not); an
    // upgrade under way writes its own.
    if (Fd_Guard lock; Share_Upgrade_Lock(settings.package, lock) >= 0) {
        Release_Record record;
        Judge_Release_Record(settings.package, Installed_Version(settings.package), record, true);
    }
    if (Socket_Too_Long(settings) || !Home_Sound(settings)) return 1;
    bool stray = false;
    for (const Client_Seen& client : Settled_Clients_Of(settings)) {
        if (client.holds_pid_lock) continue;
        Say_To_Stderr(Stray_Client_Note(settings, client.pid));
        stray = true;
    }
    if (stray) {
        Say_To_Stderr("so no second client was started");
        return 1;
    }
    off_t size = Log_Size(settings);
    Run_Service(settings, "start");
    if (!Clients_Of(settings).empty()) return 0;
    Say_To_Stderr("the download client did not start");
    std::string what, fix;
    if (Impostor_Problem(settings, Find_Client_Impostors(settings, Web_User_Or_Fail(settings)), Shell_Quote(settings.init_script),
                         what, fix)) {
        Say_To_Stderr(what + "; fix: " + fix);
        return 1;
    }
    const std::string log = Home_Path(settings, kClientLogName);
    std::vector<std::string> appended = Log_Since(settings, Web_User_Or_Fail(settings), size);
    if (appended.empty()) {
        Say_To_Stderr("it wrote nothing to its log, " + log + ", as it started; " + settings.init_script + " check may tell why");
        return 1;
    }
    Say_To_Stderr("what it wrote to its log, " + log + ", as it started:");
    for (const std::string& line : appended) fprintf(stderr, "  %s\n", Quoted(line).c_str());
    return 1;
}

// Every process of the home when the stop begins, whatever program it runs
// (the home makes it the client's): a stop that leaves one running fails.
int Stop_Action(const Admin_Settings& settings) {
    std::vector<Client_Seen> before = Home_Processes(settings);
    // Whatever claims the home as the client's user when the stop begins:
    // the client, and any process that poses as one.
    Claimants claimants(settings);
    Run_Service(settings, "stop");
    claimants.End(kClaimTermMs, kClaimKillMs);
    std::vector<Client_Seen> after = Home_Processes(settings);
    int failed = 0;
    for (const Client_Seen& client : before) {
        if (!Still_Runs(client, after)) continue;
        failed = 1;
        if (client.other_program) {
            Say_To_Stderr("process " + std::to_string(client.pid) + ", which claims the download client's home but runs " +
                          Quoted(client.runs) + ", did not stop");
            continue;
        }
        Say_To_Stderr("the download client did not stop (pid " + std::to_string(client.pid) + ")");
        if (!client.holds_pid_lock) Say_To_Stderr(Stray_Client_Note(settings, client.pid));
    }
    return failed;
}

int Restart_Action(const Admin_Settings& settings) {
    Refuse_Other_Web_Server(settings, "restart");
    Refuse_Unknown_Client_User(settings);
    if (Stop_Action(settings) != 0) Fail("restart: the download client did not stop, so no second one was started");
    return Start_Action(settings);
}

// The pid printed is that of a process verified in /proc, never the pid
// file's content.
int Status_Action(const Admin_Settings& settings) {
    std::vector<Client_Seen> found = Settled_Clients_Of(settings);
    if (found.empty()) {
        Say_To_Stdout("the download client is not running");
        return 3;
    }
    Say_To_Stdout("the download client is running (pid " + std::to_string(found.front().pid) + ")");
    for (const Client_Seen& client : found)
        if (!client.holds_pid_lock) Say_To_Stderr(Stray_Client_Note(settings, client.pid));
    return 0;
}
