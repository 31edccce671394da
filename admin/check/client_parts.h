// The download client's part of check, one job a file: the PING probe
// (client_ping.cpp), its log's last run (client_last_run.cpp), its
// program (client_program.cpp), the files beside its own
// (client_files.cpp), why it does not run (client_not_running.cpp), and
// the area that runs them (client.cpp).
#ifndef ORVANE_ADMIN_CHECK_CLIENT_PARTS_H
#define ORVANE_ADMIN_CHECK_CLIENT_PARTS_H

#include <ctime>
#include <string>
#include <sys/types.h>

#include "check.h"

// The log's reads are bounded by this many milliseconds of root's clock.
enum { kClientLogMs = 2000 };

// The PING probe's exit statuses.
enum {
    kAnswered = 0,
    kSilent = 1,      // no reply line within 3 seconds
    kNoConnect = 2,   // reports errno
    kNotSocket = 3,   // reports mode (the name's, in decimal)
    kOtherUser = 4,   // the socket's server is of another user
    // Once connected, each reports uid and pid of the socket's server.
};

// In a probe as the web server's user: sends PING to the client's socket
// at path and waits up to 3 seconds for a reply line; one of the statuses
// above.
int Ping_Probe(const std::string& path, uid_t client_uid, uid_t web_uid);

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
Last_Run Read_Last_Run(const Check_Context& ctx, const std::string& log);

// "; its log's last line, ...", with when it was written, or "" when the
// web server's user cannot read it.
std::string Last_Log_Line(const Check_Context& ctx, const std::string& log);

// Whether the client program is a program; a false one has its line.
bool Client_Program_Sound(Check_Context& ctx, bool running);
// The fix for a client program that ends at once.
std::string Own_Fault_Fix(const Check_Context& ctx);

// The files that the client keeps beside its own.
void Check_Client_Files(Check_Context& ctx);

// The client does not run: a note, or the line that says why.
void Not_Running(Check_Context& ctx);

#endif
