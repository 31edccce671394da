// What the stand-in client answers: one request line of ondrel_wire.h in,
// one reply out, and its state saved on every change.
//
// Which commands it takes from whom (SO_PEERCRED of each connection): the
// ones that the library sends (PING, INFO, FOLDER, FLOW, STOP, UNBIND) from
// anyone who may reach the socket; every other one (what ondrelctl plays:
// SET, BIND, SERVER, NETWORK, STEP, HANG, DIE-MID-ANSWER, SHOW, STATS) only
// from root or from the client's own user. Others get -EPERM, and nothing
// changes.
#ifndef ONDREL_DAEMON_HANDLERS_H
#define ONDREL_DAEMON_HANDLERS_H

#include <string>
#include <string_view>

#include "daemon_state.h"

struct Daemon {
    std::string home;
    int home_fd = -1;               // the home, open while it serves; -1: the download folder is not looked at
    bool disk_gone_said = false;    // the log has said that the download folder is gone
    Daemon_State state;
    bool die_mid_answer = false;    // DIE-MID-ANSWER: the next INFO reply is cut in half
    bool dying = false;             // the reply just made is cut: exit once it is sent
    bool stop_after_reply = false;  // STOP: exit once the reply is sent
    unsigned hang_seconds = 0;      // HANG: answer nothing for this long
    unsigned long connections = 0;  // accepted so far, for STATS
};

// The reply to one request line (without its line feed); trusted is true
// for a peer that is root or the client's own user.
std::string Daemon_Answer(Daemon& daemon, const std::string& line, bool trusted);

// Writes the file name in home crash-safely, shared as the home is; the
// daemon is its one writer, as it holds the pid-file lock. 0 or a negative
// errno.
int Daemon_Save_File(const std::string& home, const char* name, std::string_view text);

// Daemon_Save_File for the state file, <home>/state.
int Daemon_Save_State(const std::string& home, const Daemon_State& state);

// One line in the daemon's log (its standard error), after its time:
// "2026-12-21T10:00:00Z ondreld: TEXT".
void Daemon_Log(const std::string& text);

#endif
