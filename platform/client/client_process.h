// Which processes are the client of a home, told by /proc rather than by
// the pid file, which lies in a folder that the web group may write.
//
// A process is the client of HOME when its command line is exactly
//   ondreld --home HOME
// (as the library launches it), its program (/proc/PID/exe, with the
// " (deleted)" of a replaced file dropped) is program or a file named
// ondreld, and it lives in the caller's mount namespace (the same name in
// another one is another home). Where the caller may not read another
// user's exe or namespace (the web server's user asking about a client of
// another user), such a process counts only while it holds the lock on
// HOME/ondrel.pid, the one file that the caller and it share. In shell, as
// root:
//   [ "$(tr '\0' ' ' </proc/$pid/cmdline)" = "ondreld --home $home " ] &&
//   [ "$(readlink /proc/$pid/ns/mnt)" = "$(readlink /proc/self/ns/mnt)" ] &&
//     case "$(readlink /proc/$pid/exe)" in */ondreld|*/ondreld' (deleted)') ;; *) false ;; esac
// A client of HOME that does not hold the lock on HOME/ondrel.pid (no
// process holds it, or another one does) is an orphan: its home was
// deleted, or its pid file replaced, under it.
#ifndef ONDREL_CLIENT_PROCESS_H
#define ONDREL_CLIENT_PROCESS_H

#include <string>
#include <sys/types.h>
#include <vector>

bool Is_Client_Process(pid_t pid, const std::string& home, const std::string& program);

// Every client of home that runs now, in no particular order.
std::vector<pid_t> Client_Processes(const std::string& home, const std::string& program);

#endif
