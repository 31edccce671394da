// start, stop, restart and status.
#include <cstdio>

#include "actions.h"
#include "client_log.h"
#include "client_watch.h"
#include "file_kind.h"
#include "platform_contract.h"
#include "prepare.h"
#include "say.h"
#include "unix_address.h"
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

void Run_Service(const Admin_Settings& settings, const char* word) {
    Step_Result ran = Run_Root_Program({settings.package + "/bin/orvaneservice", word}, kServiceMs);
    if (ran.timed_out)
        Say(std::string("orvaneservice ") + word + " did not end within " + std::to_string(kServiceMs / 1000) +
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
    Say(Socket_Path_Too_Long(socket) + " there; fix: set ONDREL_HOME to a shorter path");
    return true;
}

}  // namespace

int Start_Action(const Admin_Settings& settings) {
    Prepare_Install(settings);
    if (Socket_Too_Long(settings) || !Home_Sound(settings)) return 1;
    bool stray = false;
    for (const Client_Seen& client : Settled_Clients_Of(settings)) {
        if (client.holds_pid_lock) continue;
        Say(Stray_Client_Note(settings, client.pid));
        stray = true;
    }
    if (stray) {
        Say("so no second client was started");
        return 1;
    }
    off_t size = Log_Size(settings);
    Run_Service(settings, "start");
    if (!Clients_Of(settings).empty()) return 0;
    Say("the download client did not start");
    const std::string log = Home_Path(settings, kClientLogName);
    std::vector<std::string> appended = Log_Since(settings, Web_User_Or_Fail(settings), size);
    if (appended.empty()) {
        Say("it wrote nothing to its log, " + log + ", as it started; " + settings.init + " check may tell why");
        return 1;
    }
    Say("what it wrote to its log, " + log + ", as it started:");
    for (const std::string& line : appended) fprintf(stderr, "  %s\n", line.c_str());
    return 1;
}

int Stop_Action(const Admin_Settings& settings) {
    std::vector<Client_Seen> before = Clients_Of(settings);
    // Whatever claims the home as the client's user when the stop begins:
    // the client, and any process that poses as one.
    Claimants claimants(settings);
    Run_Service(settings, "stop");
    claimants.End(kClaimTermMs, kClaimKillMs);
    std::vector<Client_Seen> after = Clients_Of(settings);
    int failed = 0;
    for (const Client_Seen& client : before) {
        if (!Still_Runs(client, after)) continue;
        Say("the download client did not stop (pid " + std::to_string(client.pid) + ")");
        if (!client.holds_pid_lock) Say(Stray_Client_Note(settings, client.pid));
        failed = 1;
    }
    return failed;
}

int Restart_Action(const Admin_Settings& settings) {
    if (Stop_Action(settings) != 0) Fail("restart: the download client did not stop, so no second one was started");
    return Start_Action(settings);
}

// The pid printed is that of a process verified in /proc, never the pid
// file's content.
int Status_Action(const Admin_Settings& settings) {
    std::vector<Client_Seen> found = Settled_Clients_Of(settings);
    if (found.empty()) {
        Tell("the download client is not running");
        return 3;
    }
    Tell("the download client is running (pid " + std::to_string(found.front().pid) + ")");
    for (const Client_Seen& client : found)
        if (!client.holds_pid_lock) Say(Stray_Client_Note(settings, client.pid));
    return 0;
}
