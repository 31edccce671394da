// ondreld: the stand-in download client. It keeps its state in
// <home>/state (rewritten crash-safely on every change; a state file that
// it cannot read whole is kept as it was at <home>/state.broken, and its
// log says which fields started afresh) and answers the
// requests of ondrel_wire.h on <home>/ondrel.sock: daemon_loop.h says how
// it serves them, daemon_handlers.h what it answers and to whom. This file
// sets it up.
//
// The pid file <home>/ondrel.pid holds its pid. For as long as it runs it
// holds two locks on that file: a POSIX write lock, which F_GETLK names
// with the holder's pid, and an flock, which a shell can test:
//   flock -n -s <home>/ondrel.pid true    fails while the client runs
//
// Every failure that ends it is one line in its standard error, which the
// client's starter sends to <home>/ondrel.log, each line beginning with its
// time (UTC, "2026-12-21T10:00:00Z ondreld: ..."). Exit codes:
//   0  stopped: asked to by STOP, or by SIGTERM or SIGINT
//   1  could not set up (its home, pid file, state, download folder or
//      socket: a name there that is a symbolic link, a FIFO or another
//      wrong kind is refused, never followed or waited on) or could not go
//      on serving
//   2  a usage error, or another instance already runs for this home
//   3  died in the middle of an answer, as DIE-MID-ANSWER asked
//
// Who may reach it: when the home's group may write the home, the socket
// and every file it makes get mode 0660 and the home's group, so members
// of that group (the web server's) may control the client; otherwise they
// are its owner's only.
//
// The download folder lies inside the home (see daemon_state.h); it is
// made and opened one name at a time from the home's descriptor, never
// through a symbolic link. While it cannot be reached so (deleted, say),
// INFO reports disk_status 0, the disk not ready.
//
//   ondreld --home DIR
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "daemon_handlers.h"
#include "daemon_loop.h"
#include "download_folder.h"
#include "fd_guard.h"
#include "group_access.h"
#include "log_time.h"
#include "ondrel_wire.h"
#include "open_regular.h"
#include "pid_lock.h"
#include "platform_contract.h"
#include "read_small_file.h"
#include "unix_address.h"

namespace {

enum {
    kExitStopped = 0,
    kExitFailed = 1,
    kExitUsageOrRunning = 2,
    kExitDiedAsAsked = 3,
};

// Says in the log why the daemon exits; error is a negative errno, or 0
// when there is none to add. Returns code.
int Exit_Because(const std::string& why, int error, int code = kExitFailed) {
    std::string now = Log_Time();
    if (error != 0) fprintf(stderr, "%s ondreld: %s: %s\n", now.c_str(), why.c_str(), strerror(-error));
    else fprintf(stderr, "%s ondreld: %s\n", now.c_str(), why.c_str());
    return code;
}

// Whether Open_Regular_At refused what it found at a name (a link, no
// regular file, a hard link), rather than failing to open it.
bool Wrong_Kind_At_Name(int error) { return error == -ELOOP || error == -EINVAL || error == -EMLINK; }

// The same for a name in the home that Open_Regular_At refused.
int Exit_Wrong_Kind(const std::string& path, int error) {
    std::string now = Log_Time();
    fprintf(stderr, "%s ondreld: cannot use %s: %s\n", now.c_str(), path.c_str(), Open_Regular_Reason(error));
    return kExitFailed;
}

// The state file's text into text, and whether there is one (none yet:
// ""); a name there that is not a regular file is refused. 0 or a negative
// errno.
int Read_State(int home_fd, std::string& text, bool& exists) {
    text.clear();
    exists = false;
    int opened = Open_Regular_At(home_fd, kClientStateName, O_RDONLY);
    if (opened == -ENOENT) return 0;
    if (opened < 0) return opened;
    exists = true;
    Fd_Guard file(opened);
    return Read_Small_File(file.Get(), text);
}

// A state file that did not give every field (cut short, say, or written
// by hand) is kept as it was beside the new one, and the log says so and
// names what started afresh, so that no setting is lost without a word.
void Keep_Broken_State(const std::string& home, const std::string& text, const std::string& lacking) {
    const std::string state_path = Client_Path(home, kClientStateName);
    const std::string copy_path = Client_Path(home, kClientBrokenStateName);
    int rc = Daemon_Save_File(home, kClientBrokenStateName, text);
    std::string kept = rc == 0 ? "its text is kept at " + copy_path
                               : "its text could not be kept at " + copy_path + " (" + strerror(-rc) + ")";
    Daemon_Log(state_path + " was cut short or malformed; " + kept + ", and these start afresh: " + lacking);
}

// Takes the pid file's two locks and writes the pid; 0 or an exit code,
// said in the log.
int Take_Pid_File(int home_fd, const std::string& home, const Group_Access& access) {
    const std::string pid_path = Ondrel_Pid_Path(home);
    // Never closed: its locks last as long as the process.
    int pid_fd = Open_Regular_At(home_fd, kClientPidName, O_RDWR | O_CREAT, 0600);
    if (Wrong_Kind_At_Name(pid_fd)) return Exit_Wrong_Kind(pid_path, pid_fd);
    if (pid_fd < 0) return Exit_Because("cannot open " + pid_path, pid_fd);
    if (int rc = Apply_Group_Access(pid_fd, access); rc != 0) return Exit_Because("cannot share " + pid_path, rc);
    if (int rc = Pid_Lock_Take(pid_fd); rc != 0) {
        if (rc == -EAGAIN) return Exit_Because("another instance runs for " + home, 0, kExitUsageOrRunning);
        return Exit_Because("cannot lock " + pid_path, rc);
    }
    // A shell's status check holds a shared flock for an instant at most.
    while (flock(pid_fd, LOCK_EX) != 0)
        if (errno != EINTR) return Exit_Because("cannot flock " + pid_path, -errno);
    std::string pid_text = std::to_string(getpid()) + "\n";
    if (ftruncate(pid_fd, 0) != 0 || pwrite(pid_fd, pid_text.data(), pid_text.size(), 0) < 0)
        return Exit_Because("cannot write " + pid_path, -errno);
    return 0;
}

// The listening socket at <home>/ondrel.sock, shared as the home is; an
// exit code, said in the log, when it can't be made.
int Listen_At_Socket(int home_fd, const std::string& home, const Group_Access& access, Fd_Guard& listener) {
    sockaddr_un addr;
    std::string path = Ondrel_Socket_Path(home);
    if (Unix_Address(path, addr) != 0)
        return Exit_Because("cannot listen on " + path + ": the path is " + std::to_string(path.size()) +
                                " bytes long, over the system's limit of " + std::to_string(sizeof addr.sun_path - 1),
                            0);
    unlinkat(home_fd, kClientSocketName, 0);  // left by an instance that was killed; we hold the lock
    listener.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.Valid()) return Exit_Because("cannot make a socket", -errno);
    mode_t old_mask = umask(access.umask_for_sockets);
    int bound = bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int bind_error = errno;
    umask(old_mask);
    if (bound != 0) return Exit_Because("cannot bind " + path, -bind_error);
    if (listen(listener.Get(), 64) != 0) return Exit_Because("cannot listen on " + path, -errno);
    if (access.shared && fchownat(home_fd, kClientSocketName, uid_t(-1), access.group, AT_SYMLINK_NOFOLLOW) != 0)
        return Exit_Because("cannot share " + path, -errno);
    return 0;
}

// Sets the daemon up in home, serves until it is asked to stop, and gives
// the exit code.
int Set_Up_And_Serve(const std::string& home) {
    if (mkdir(home.c_str(), 0700) != 0 && errno != EEXIST) return Exit_Because("cannot make " + home, -errno);
    Fd_Guard home_fd(open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!home_fd.Valid()) return Exit_Because("cannot open " + home, -errno);
    // Working in its home tells /proc which home is its own (client_process.h).
    if (fchdir(home_fd.Get()) != 0) return Exit_Because("cannot enter " + home, -errno);
    Group_Access access = Group_Access_Of(home);
    if (int code = Take_Pid_File(home_fd.Get(), home, access); code != 0) return code;

    Daemon daemon;
    daemon.home = home;
    daemon.home_fd = home_fd.Get();
    const std::string state_path = Client_Path(home, kClientStateName);
    std::string state_text, lacking;
    bool state_exists;
    if (int rc = Read_State(home_fd.Get(), state_text, state_exists); rc != 0)
        return Wrong_Kind_At_Name(rc) ? Exit_Wrong_Kind(state_path, rc) : Exit_Because("cannot read " + state_path, rc);
    daemon.state = Daemon_Parse_State(state_text, home, &lacking);
    if (state_exists && !lacking.empty()) Keep_Broken_State(home, state_text, lacking);
    if (int rc = Daemon_Save_State(home, daemon.state); rc != 0) return Exit_Because("cannot write " + state_path, rc);
    const std::string& downloads = daemon.state["download_folder"];
    if (int rc = Reach_Download_Folder(home_fd.Get(), Daemon_Folder_In_Home(downloads, home), &access); rc != 0)
        return Exit_Because("cannot make the download folder " + downloads, rc);

    Fd_Guard listener;
    if (int code = Listen_At_Socket(home_fd.Get(), home, access, listener); code != 0) return code;
    Stop_On_Signals();
    int served = Serve_Connections(daemon, listener.Get());
    // Cut off as asked, it leaves its socket, as one that was killed does.
    if (served == kServedUntilItDied) return Exit_Because("died in its answer, as asked", 0, kExitDiedAsAsked);
    // The pid file stays: its lock, released as the process ends, is what
    // tells a running instance from a stale file.
    unlinkat(home_fd.Get(), kClientSocketName, 0);
    return served == 0 ? kExitStopped : Exit_Because("cannot serve", served);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || strcmp(argv[1], "--home") != 0 || argv[2][0] != '/') {
        fputs("usage: ondreld --home /ABSOLUTE/DIR\n", stderr);
        return kExitUsageOrRunning;
    }
    return Set_Up_And_Serve(argv[2]);
}
