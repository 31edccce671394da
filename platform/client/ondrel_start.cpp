// Starting the client: a start asks the client whether it runs (PING), and
// when none answers launches one (client_launch.h), only one however many
// callers start at once.
//
// The PING goes only to a socket that ondrel.sock names without a symbolic
// link, served by the client's user (client_user.h): a link, or another
// user's socket, planted at that name gets nothing, and the start launches
// the client, which replaces it.
//
// What root opens in the home (a folder that the web group may write),
// never following a link at a name in it: the home itself, to learn its
// group and to give a home that it made to the client's user; ondrel.sock,
// to ask the client (ondrel_wire.h); and ondrel.pid, to learn who holds its
// lock, with Open_Regular_At (a FIFO or any other kind refused at once,
// never waited on, a hard link refused). The start lock, ondrel.lock, and
// the log are opened and made by the client's user (start_lock.h,
// client_launch.h): root makes no file in the home.
#include "ondrel.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "client_launch.h"
#include "client_process.h"
#include "client_user.h"
#include "fd_guard.h"
#include "lock_with_deadline.h"
#include "monotonic_ms.h"
#include "ondrel_control.h"
#include "path_setting.h"
#include "pid_lock.h"
#include "platform_contract.h"
#include "start_lock.h"

namespace {

enum {
    kPingTimeoutMs = 1000,
    kStartTimeoutMs = 5000,      // from launching the client to its first answer
    kStartLockTimeoutMs = 5000,  // waiting for another caller's start
    kStartLockOpenMs = 2000,     // root's wait for the client's user to open the lock
};

// Asks the client of home, served by the user uid, whether it runs: 0 when
// it answers, else why not.
int Ping_Client(const std::string& home, uid_t uid, int timeout_ms) {
    Wire_Reply reply;
    Wire_Peer only;
    only.uid = uid;
    int rc = Wire_Exchange(Kept_Connection(), home, kClientPing, reply, timeout_ms, only);
    return rc != 0 ? rc : reply.status;
}

// The pid of the process that holds the client's pid-file lock, or 0 when
// none does (no pid file, or a stale one).
pid_t Running_Pid(const std::string& home) { return Pid_Lock_Holder(Ondrel_Pid_Path(home)); }

// Serialises starts by several callers at once: an flock on the start
// lock, the client's user's file (start_lock.h), waited for at most
// kStartLockTimeoutMs.
int Lock_Starts(const std::string& home, const Client_User& user, Fd_Guard& lock) {
    int opened = Open_Start_Lock(home, user, kStartLockOpenMs);
    if (opened < 0) return opened;
    lock.Reset(opened);
    return Lock_With_Deadline(lock.Get(), kStartLockTimeoutMs);
}

// Launches the client once no start of another caller runs, and waits for
// its first answer.
int Launch_And_Wait(const std::string& home, const std::string& program, uid_t uid) {
    // Who the client becomes is looked up only now that it must be launched.
    Client_User user;
    if (int rc = Client_Launch_User(user); rc != 0) return rc;
    if (int rc = Make_Client_Home(home, user); rc != 0) return rc;
    Fd_Guard lock;
    if (int rc = Lock_Starts(home, user, lock); rc != 0) return rc;
    // A client on its way out holds the pid-file lock for a moment after it
    // has stopped answering: look again until it has gone, then launch one,
    // and only one, as the one launched takes the lock a little after it
    // begins.
    bool launched_one = false;
    Fd_Guard launched;
    long long deadline = Monotonic_Ms() + kStartTimeoutMs;
    for (;;) {
        int left = int(deadline - Monotonic_Ms());
        if (Ping_Client(home, uid, std::clamp(left, 1, int(kPingTimeoutMs))) == 0) return 0;
        if (!launched_one && Running_Pid(home) == 0) {
            // A client of this home that holds no pid-file lock lost its
            // home under it: it goes before another one comes.
            if (int rc = End_Client(home, Client_Processes(home)); rc != 0) return rc;
            if (int rc = Launch_Client(home, program, user, launched, std::max(1, int(deadline - Monotonic_Ms()))); rc != 0)
                return rc;
            launched_one = true;
            continue;
        }
        // The launched client has ended, and no other holds the lock.
        if (launched.Valid() && Ended_Within(launched.Get(), 0) && Running_Pid(home) == 0) return ONDREL_EXITED_AT_START;
        if (Monotonic_Ms() >= deadline) return -ETIMEDOUT;
        Pause_Ms(kPollStepMs);
    }
}

}  // namespace

ONDREL_API int32_t Orvane_Ondrel_Start(void) {
    std::string home, program;
    if (int rc = Ondrel_Home(home); rc != 0) return rc;
    if (int rc = Absolute_Path_Setting("ONDREL_PROGRAM", ONDREL_PROGRAM_DEFAULT, program); rc != 0) return rc;
    uid_t uid;
    if (int rc = Client_Uid(uid); rc != 0) return rc;
    int ping = Ping_Client(home, uid, kPingTimeoutMs);
    if (ping == 0 || ping == -ENAMETOOLONG) return ping;  // a home whose socket path can't exist
    if (access(program.c_str(), X_OK) != 0) return ONDREL_NOT_INSTALLED;
    return Launch_And_Wait(home, program, uid);
}
