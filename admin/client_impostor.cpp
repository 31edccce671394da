#include "client_impostor.h"

#include <sys/socket.h>
#include <unistd.h>

#include "client_watch.h"
#include "fd_guard.h"
#include "pid_lock.h"
#include "platform_contract.h"
#include "proc_info.h"
#include "say.h"
#include "socket_file.h"
#include "web_step.h"

namespace {

enum { kConnectMs = 3000 };

// In a step as the web server's user: connects to the socket at folder/name
// without following a link and reports who serves it.
int Report_Socket_Server(const std::string& folder, const char* name) {
    Fd_Guard target;
    struct stat st;
    if (Open_Socket_File(folder, name, target, st) != 0) return 1;
    Fd_Guard sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un addr;
    if (!sock.Valid() || Socket_File_Address(target.Get(), addr) != 0) return 1;
    // Non-blocking: a server whose backlog is full is not waited on.
    if (connect(sock.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
    ucred peer = {};
    socklen_t size = sizeof peer;
    if (getsockopt(sock.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return 1;
    Step_Value("pid", (long long)peer.pid);
    Step_Value("uid", (long long)peer.uid);
    return 0;
}

std::string Process_Words(const Impostor& who) {
    std::string name = who.uid >= 0 ? User_Name_Of(uid_t(who.uid)) : "";
    if (name.empty()) name = who.uid >= 0 ? "uid " + std::to_string(who.uid) : "UNKNOWN";
    return "process " + std::to_string(who.pid) + " (user " + Quoted(name) + ")";
}

}  // namespace

Client_Impostors Find_Client_Impostors(const Admin_Settings& settings, const User_Identity& web) {
    Client_Impostors found;
    for (const Client_Seen& client : Clients_Of(settings))
        if (client.holds_pid_lock) return found;
    const std::string& home = settings.client_home;
    if (pid_t holder = Pid_Lock_Holder(Client_Path(home, kClientPidName)); holder > 0)
        found.lock_holder = {holder, Proc_Uid(holder, Uid_Kind::Effective)};
    Step_Result served = Run_Web_Step(web, kConnectMs, [&] { return Report_Socket_Server(home, kClientSocketName); });
    if (served.Ok() && served.Number("pid", 0) > 0)
        found.socket_server = {pid_t(served.Number("pid", 0)), long(served.Number("uid", -1))};
    return found;
}

bool Impostor_Problem(const Admin_Settings& settings, const Client_Impostors& found, const std::string& init_cmd,
                      std::string& what, std::string& fix) {
    if (!found.Found()) return false;
    const std::string& home = settings.client_home;
    const std::string socket = Client_Path(home, kClientSocketName);
    const Impostor& holder = found.lock_holder;
    const Impostor& server = found.socket_server;
    std::string pids;
    what = "the download client is not running, and ";
    if (holder.pid > 0) {
        what += Process_Words(holder) + ", which is no client of " + Quoted(home) + ", holds the lock on its pid file " +
                Quoted(Client_Path(home, kClientPidName));
        pids = std::to_string(holder.pid);
        if (server.pid == holder.pid) what += " and serves its socket " + Quoted(socket);
    }
    if (server.pid > 0 && server.pid != holder.pid) {
        what += std::string(holder.pid > 0 ? ", and " : "") + Process_Words(server) + " serves its socket " + Quoted(socket);
        pids += (pids.empty() ? "" : " ") + std::to_string(server.pid);
    }
    what += " in its place, so a start fails";
    fix = "kill " + pids + (server.pid > 0 ? " && rm " + Shell_Quote(socket) : std::string()) + " && " + init_cmd + " start";
    return true;
}
