// How the stand-in client serves its socket: every connection at once with
// poll, so that a peer that keeps a connection open, or sends slowly, never
// holds up another. Each request line must arrive within 1 second of its
// first byte, and a connection idle for 30 seconds is closed. Requests sent
// one after the other on a connection are answered in turn.
#ifndef ONDREL_DAEMON_LOOP_H
#define ONDREL_DAEMON_LOOP_H

#include "daemon_handlers.h"

enum { kServedUntilItDied = 1 };

// Makes SIGTERM and SIGINT ask Serve_Connections to stop; ignores SIGPIPE
// and SIGHUP.
void Stop_On_Signals();

// Accepts and serves connections on listener, answering with
// Daemon_Answer, until asked to stop. Returns 0 once asked (by STOP or a
// signal), kServedUntilItDied once a reply that DIE-MID-ANSWER cut short
// has gone out, or a negative errno when it cannot go on.
int Serve_Connections(Daemon& daemon, int listener);

#endif
