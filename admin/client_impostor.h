// What stands in the client's place while no client of the home holds its
// pid file's lock: a process that holds that lock but is no client of the
// home (client_process.h), or one that serves its socket. A start takes
// either for the running client and launches none, so both start and
// check name them, with a fix that ends them and starts the client.
#ifndef ORVANE_ADMIN_CLIENT_IMPOSTOR_H
#define ORVANE_ADMIN_CLIENT_IMPOSTOR_H

#include <string>
#include <sys/types.h>

#include "settings.h"
#include "user_identity.h"

struct Impostor {
    pid_t pid = 0;
    long uid = -1;  // -1 when unknown
};

struct Client_Impostors {
    Impostor lock_holder;    // holds the pid file's lock, no client of the home
    Impostor socket_server;  // serves ondrel.sock while no client holds the lock
    bool Found() const { return lock_holder.pid > 0 || socket_server.pid > 0; }
};

// Looks for them; none while a client of the home holds the pid file's
// lock. Who serves the socket is asked by a connect as the web server's
// user (web), which sends nothing; who holds the lock, of /proc.
Client_Impostors Find_Client_Impostors(const Admin_Settings& settings, const User_Identity& web);

// "the download client is not running, and process ... in its place, so a
// start fails" and its fix (which ends with init_cmd start); false when
// none was found.
bool Impostor_Problem(const Admin_Settings& settings, const Client_Impostors& found, const std::string& init_cmd,
                      std::string& what, std::string& fix);

#endif
