// The clients of the home as root sees them, and the end of a stop: root
// knows the client by /proc (client_process.h), never by what the pid file
// says, and opens the pid file only to ask who holds its lock, without
// following a link or waiting on what is planted there.
#ifndef ORVANE_ADMIN_CLIENT_WATCH_H
#define ORVANE_ADMIN_CLIENT_WATCH_H

#include <string>
#include <sys/types.h>
#include <vector>

#include "settings.h"

struct Client_Seen {
    pid_t pid = 0;
    unsigned long long started = 0;  // its start time in /proc, so that a reused pid is another process
    bool holds_pid_lock = false;     // false: the pid file was replaced, or the home deleted under it
    bool other_program = false;      // true: it runs another program file than the client's
    std::string runs;                // the program file it runs, as /proc names it
};

// Every process of the home that runs now (client_process.h: the home
// makes it the client's, whatever program it runs), the holder of the
// pid-file lock first.
std::vector<Client_Seen> Home_Processes(const Admin_Settings& settings);

// Of those, the clients: each that runs the client's program, the same
// file by device and inode. One that runs another program (a fake, or a
// client of another copy) is never the running client, though a stop
// ends it.
std::vector<Client_Seen> Clients_Of(const Admin_Settings& settings);

// As Clients_Of, but a client that holds no pid-file lock is given up to
// ms to take it: one that a request has just launched takes it at once,
// while one whose pid file was replaced never does.
std::vector<Client_Seen> Settled_Clients_Of(const Admin_Settings& settings, int ms = 2000);

// Whether the same process (pid and start time) is among clients.
bool Still_Runs(const Client_Seen& client, const std::vector<Client_Seen>& clients);

// The processes that claim the home (their command line ends with
// "--home HOME") and run as the client's user: what a stop must end,
// whatever their program. Pinned by pidfds so that a reused pid is never
// signalled.
struct Claimant;
class Claimants {
public:
    explicit Claimants(const Admin_Settings& settings);
    ~Claimants();
    Claimants(const Claimants&) = delete;
    Claimants& operator=(const Claimants&) = delete;
    // SIGTERM to each that still runs, then SIGKILL to those that have not
    // ended within term_ms; waits at most kill_ms more. How many still run.
    size_t End(int term_ms, int kill_ms);

private:
    std::vector<Claimant*> found_;
};

// The stray client's line: it holds no lock on the pid file.
std::string Stray_Client_Note(const Admin_Settings& settings, pid_t pid);

#endif
