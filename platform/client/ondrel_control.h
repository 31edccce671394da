// What the parts of the client control library share: the connection that
// every call keeps, and what a start and a stop both use to end a client.
// ondrel_start.cpp starts the client, ondrel_stop.cpp stops it, and
// ondrel_calls.cpp makes the other calls of ondrel.h.
//
// The library's settings (its own, never a request's): the client's home
// folder is $ONDREL_HOME or ONDREL_HOME_DEFAULT; the client program is
// $ONDREL_PROGRAM or ONDREL_PROGRAM_DEFAULT; DHCP is read from
// $ONDREL_INTERFACES or /etc/network/interfaces; who the client runs as is
// in client_user.h. A variable that is set but empty or relative fails the
// call with -EINVAL.
#ifndef ONDREL_CONTROL_H
#define ONDREL_CONTROL_H

#include <sys/types.h>
#include <string>
#include <vector>

#include "ondrel_wire.h"

#define ONDREL_API extern "C" __attribute__((visibility("default")))

enum { kPollStepMs = 20 };  // how often a start or a stop looks again

// The one connection of this process to the client, kept for every call
// that follows (Wire_Exchange makes a new one after a fork, a stop or a
// restart of the client).
Wire_Link& Kept_Connection();

// A pidfd of pid, or -1 with errno set (ESRCH: no such process; ENOSYS: a
// kernel without pidfds).
int Open_Pidfd(pid_t pid);

// Waits at most ms for the process of pidfd to end; true once it has.
bool Ended_Within(int pidfd, int ms);

// Ends the clients pids of home that run now, all at once (see
// ondrel_stop.cpp); 0, or -ETIMEDOUT when one outlived every step, -EPERM
// when the caller may not signal one.
int End_Client(const std::string& home, const std::vector<pid_t>& pids);

#endif
