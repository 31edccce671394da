// Which processes are the client of a home, told by /proc rather than by
// the pid file, which lies in a folder that the web group may write.
//
// A process is the client of HOME when its command line is exactly
//   ondreld --home HOME
// (as the library launches it, whatever program file it runs: the home is
// what makes it the client, so a client of another copy of the program,
// or of a program that a setting named before, is still the home's) and
// it works in HOME. Run through an emulator, /proc/PID/exe must be the
// interpreter of an enabled binfmt_misc entry (where none can be read, a
// root-owned emulator that only root may change) and the command line's
// second word the program: another user's copy of any program named like
// an emulator is no client. It works in HOME: the client works in its
// home, so /proc/PID/cwd is HOME's folder, the same inode, through
// whatever mount namespace it sees it. A client that works elsewhere (an
// older one) counts while it holds the lock on HOME/ondrel.pid. Where the
// caller may not look into another user's process (the web server's user
// asking about a client of another user), only the lock's holder counts.
//
// A client of HOME whose working folder is "HOME (deleted)" in the caller's
// mount namespace is an orphan: its home was deleted under it, and it
// counts too. What a process of the home runs tells a client from a fake
// (Runs_Other_Program): root's status and start take only one that runs
// the client's program for the running client. The command line's form is platform_contract.h's, the
// emulator rule emulator.h's.
#ifndef ONDREL_CLIENT_PROCESS_H
#define ONDREL_CLIENT_PROCESS_H

#include <string>
#include <sys/types.h>
#include <vector>

bool Is_Client_Process(pid_t pid, const std::string& home);

// Whether the client pid of home (Is_Client_Process) runs another program
// file than program: its /proc/PID/exe, or through an emulator the
// program on its command line, compared with program by st_dev and
// st_ino, never by path. runs is set to the path of the file it runs.
// False where the caller may not look into the process, and where
// program is no file (a setting that names a program not installed).
bool Runs_Other_Program(pid_t pid, const std::string& home, const std::string& program, std::string& runs);

// Every client of home that runs now, in no particular order.
std::vector<pid_t> Client_Processes(const std::string& home);

#endif
