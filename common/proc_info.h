// What /proc tells of a process, for those who find processes by it: root's
// program and the client library.
#ifndef ORVANE_PROC_INFO_H
#define ORVANE_PROC_INFO_H

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// "/proc/PID/NAME".
std::string Proc_File(pid_t pid, const char* name);

// Every pid in /proc now, in increasing order.
std::vector<pid_t> Proc_Pids();

// The process's command line as /proc/PID/cmdline holds it (each word
// ends with a NUL); "" when it cannot be read or holds more than max_bytes.
std::string Proc_Command_Line(pid_t pid, size_t max_bytes);

// The NUL-separated words of a command line (a last word without its NUL
// included).
std::vector<std::string> Command_Line_Words(const std::string& line);

// A pidfd of the process (pidfd_open), or -1 with errno (ESRCH when it has
// ended, ENOSYS on a kernel before 5.3).
int Open_Pidfd(pid_t pid);

enum class Uid_Kind { Real = 0, Effective = 1 };
// The process's real or effective uid, from /proc/PID/status; -1 when unknown.
long Proc_Uid(pid_t pid, Uid_Kind kind);

// The process's start time, in clock ticks since boot (field 22 of
// /proc/PID/stat), so that a reused pid is told from the process that had
// it; 0 when unknown.
unsigned long long Proc_Start_Time(pid_t pid);

// Whether pid sees the same file system as the caller: 1 when it does, 0
// when it does not (another mount namespace, or gone), -1 when the caller
// may not tell (another user's process).
int Same_Mount_Namespace(pid_t pid);

#endif
