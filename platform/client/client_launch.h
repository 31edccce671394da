// Launching the client: its home when missing, and the detached process
// that becomes the client's user and runs the client program.
//
// The client's log, <home>/ondrel.log: each launch first moves a log over
// 64 KiB to ondrel.log.1 (replacing an older one; when it cannot, a folder
// being there, say, it cuts the log in place and writes a line that says
// so), then writes one line
//   2026-12-21T10:00:00Z ondrel: start of PROGRAM --home HOME as USER
// and the client writes below it. So what the client said during the last
// start is every line after the last line whose second word is "ondrel:"
// and third "start":
//   awk '$2 == "ondrel:" && $3 == "start" { n = NR; delete l } n { l[NR] = $0 }
//        END { for (i = n + 1; i <= NR; i++) print l[i] }' HOME/ondrel.log
// The log is opened by the launched process, as the client's user, with
// Open_Regular_At: a link, a FIFO or a hard link there fails the launch.
#ifndef ONDREL_CLIENT_LAUNCH_H
#define ONDREL_CLIENT_LAUNCH_H

#include <string>

#include "client_user.h"
#include "fd_guard.h"

// Makes a missing home 0700; root gives it to the client's user. 0 or a
// negative errno.
int Make_Client_Home(const std::string& home, const Client_User& user);

// Starts the client detached from the caller: its own session, as the
// client's user, standard input on /dev/null, output to <home>/ondrel.log,
// none of the caller's other descriptors (a CGI caller's output pipe must
// close when it exits). The process in between stays the client's parent
// until the caller holds a pidfd of the client, so that its pid names it
// even if it has already exited. Returns 0 with launched set to that pidfd
// (left invalid on a kernel without pidfds), or a negative errno: the
// launched process's own when it could not become the client's user, open
// the log or run the program (-EACCES for a home or program that the
// client's user may not use; -ELOOP, -EINVAL or -EMLINK for a log that is a
// link, a FIFO or another wrong kind). The process in between is root's
// when the caller is, and holds none of the caller's descriptors either
// (its standard ones on /dev/null: no terminal of the caller's). A launched
// process that has not run the program within report_ms (the client's
// user may stop it after its drop) is killed: -ETIMEDOUT.
int Launch_Client(const std::string& home, const std::string& program, const Client_User& user, Fd_Guard& launched,
                  int report_ms);

#endif
