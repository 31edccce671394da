// What the package knows of the download client beyond its seven calls and
// its status record: the names in its home, its command line, its
// liveness request and its log's start line. Root's program (status, stop,
// check) and the client library both take them from here, so a port to
// another client changes this file and the code that speaks its wire.
#ifndef ORVANE_CLIENT_LAYOUT_H
#define ORVANE_CLIENT_LAYOUT_H

#include <string>

// The client program's file name; a client is launched as
//   ondreld --home HOME
// and works in HOME.
inline const char kClientProgramName[] = "ondreld";

// The command line that a launched client has, as /proc/PID/cmdline holds
// it (each word ends with a NUL).
inline std::string Client_Command_Line(const std::string& home) {
    return std::string(kClientProgramName) + std::string(1, '\0') + "--home" + std::string(1, '\0') + home +
           std::string(1, '\0');
}

// The names in the client's home.
inline const char kClientSocketName[] = "ondrel.sock";  // its Unix socket
inline const char kClientPidName[] = "ondrel.pid";      // locked while it runs (pid_lock.h)
inline const char kClientStartLockName[] = "ondrel.lock";  // held by a launcher while it starts one
inline const char kClientLogName[] = "ondrel.log";      // its log, trimmed to ondrel.log.1
inline const char kClientStateName[] = "state";         // its saved state
inline const char kClientBrokenStateName[] = "state.broken";  // a state it could not read whole, kept as it was

inline std::string Client_Path(const std::string& home, const char* name) { return home + "/" + name; }

// The request that a running client answers with status 0, and nothing else.
inline const char kClientPing[] = "PING";

// What the launcher writes to the log before the client's own lines:
//   2026-12-21T10:00:00Z ondrel: start of PROGRAM --home HOME as USER
inline const char kClientLogStartMarker[] = " ondrel: start of ";
// A line that the running client writes and goes on (a state it could not
// save, a download folder out of reach), unlike a line that ends it:
//   2026-12-21T10:00:00Z ondreld: note: TEXT
inline const char kClientLogNoteMarker[] = " ondreld: note: ";

#endif
