// The package's contract with the NAS platform and the download client,
// beyond the client's seven calls and status record (ondrel.h): the names
// in the client's home, its command line, its liveness request and its
// log's start line; the settings library's lock and temporary names; the
// session store's trust rules; the platform's libraries. Root's program,
// the stand-ins of the platform and the client library all take them from
// here, so a port to another platform or client changes this file (and
// the code that speaks the client's wire).
#ifndef ORVANE_PLATFORM_CONTRACT_H
#define ORVANE_PLATFORM_CONTRACT_H

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// ---- The download client ----

// The client program's file name; a client is launched as
//   ondreld --home HOME
// and works in HOME.
inline const char kClientProgramName[] = "ondreld";

// The client's arguments, and the command line that a launched client has,
// as /proc/PID/cmdline holds them (each word ends with a NUL).
inline std::string Client_Arguments(const std::string& home) {
    return std::string("--home") + std::string(1, '\0') + home + std::string(1, '\0');
}
inline std::string Client_Command_Line(const std::string& home) {
    return std::string(kClientProgramName) + std::string(1, '\0') + Client_Arguments(home);
}

// Whether a command line (as /proc/PID/cmdline holds it) ends with the
// client's arguments for home as whole words; lead is then what comes
// before them (empty, or whole words: "ondreld\0" as launched).
inline bool Split_Client_Command_Line(const std::string& line, const std::string& home, std::string& lead) {
    const std::string tail = Client_Arguments(home);
    if (line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0) return false;
    lead = line.substr(0, line.size() - tail.size());
    return lead.empty() || lead.back() == '\0';
}

// The names in the client's home.
inline const char kClientSocketName[] = "ondrel.sock";  // its Unix socket
inline const char kClientPidName[] = "ondrel.pid";      // locked while it runs (pid_lock.h)
inline const char kClientStartLockName[] = "ondrel.lock";  // held by a launcher while it starts one; the client user's file
inline const char kClientLogName[] = "ondrel.log";      // its log
inline const char kClientOldLogName[] = "ondrel.log.1";  // where a launch moves a log over 64 KiB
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

// ---- The settings library ----

// Writers of a settings file FILE take an flock on FILE.lock beside it; a
// rewrite writes the temporary .NAME.tmp in FILE's folder (NAME: FILE's own
// name), under that lock, and renames it over FILE.
inline std::string Settings_Lock_Path(const std::string& file) { return file + ".lock"; }
inline std::string Settings_Temporary_Path(const std::string& file) {
    size_t slash = file.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    return folder + "/." + name + ".tmp";
}

// ---- The session store ----

// The CGI agent trusts a session store folder and a session file only when
// it belongs to root or to the CGI's own user (its effective uid) and
// neither its group nor others may write it; a session file is a regular
// file, 0640 with the store's group, and the store is made 0750.
inline bool Session_Store_Owner_Trusted(uid_t owner, uid_t caller) { return owner == 0 || owner == caller; }
inline bool Session_Store_Mode_Trusted(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) == 0; }
enum : mode_t { kSessionStoreMode = 0750, kSessionFileMode = 0640 };

// ---- The platform's libraries ----

// The sonames of the platform's three libraries (CGI agent and login
// session, settings file, client control), as INFO's platform_libraries
// lists them (packaging/make-archive.sh reads this line).
inline const char kPlatformLibraries[] = "libnas_cgi.so.1 libnas_conffile.so.1 libondrel.so.1";

#endif
