/*
 * Finds the processes that belong to the client's home and ends them. Home_Processes takes one
 * snapshot of them, Clients_Of drops those that run another program, and Settled_Clients_Of
 * repeats that snapshot until each one left holds the pid-file lock or time runs out. A stop goes
 * another way: the Claimants constructor scans /proc for itself and pins what it finds, and End
 * then signals only that fixed set, so a process started later is not touched.
 */
#include "client_watch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "client_process.h"
#include "fd_guard.h"
#include "monotonic_ms.h"
#include "pid_lock.h"
#include "platform_contract.h"
#include "proc_info.h"
#include "read_small_file.h"
#include "say.h"
#include "user_identity.h"

namespace {

// Compares only the path's text in the command line; Sees_Same_Home must still tell whether it is
// the same folder.
bool Claims_Home(pid_t pid, const std::string& home) {
    std::string lead;
    return Split_Client_Command_Line(Read_Small_File(Proc_File(pid, "cmdline")), home, lead) && !lead.empty();
}

// Whether the home that pid claims is this home: the path looked up in its
// own root and mount namespace names the same folder. A process of a home
// of the same name in another mount namespace (a container, a test's
// private one) is another's. With the home gone, a process of this mount
// namespace only.
bool Sees_Same_Home(pid_t pid, const std::string& home) {
    struct stat ours, theirs;
    // Inode numbers repeat across filesystems, so device and inode must both match.
    if (stat(home.c_str(), &ours) == 0)
        return stat((Proc_File(pid, "root") + home).c_str(), &theirs) == 0 && theirs.st_dev == ours.st_dev &&
               theirs.st_ino == ours.st_ino;
    return Same_Mount_Namespace(pid) > 0;
}

// Negative when the kernel has no such call or the process is gone; Claimant then falls back on
// pid and start time.
int Open_Pidfd(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

struct Claimant {
    pid_t pid;
    unsigned long long started;
    Fd_Guard pidfd;
    bool Runs() const {
        if (pidfd.Valid()) {
            pollfd ended = {pidfd.Get(), POLLIN, 0};
            // A pidfd turns readable once its process ends, so 0 ready descriptors at a zero
            // timeout means that it still runs.
            return poll(&ended, 1, 0) == 0;
        }
        return Proc_Start_Time(pid) == started && kill(pid, 0) == 0;
    }
    void Signal(int sig) const {
        if (pidfd.Valid()) syscall(SYS_pidfd_send_signal, pidfd.Get(), sig, nullptr, 0);
        else if (Runs()) kill(pid, sig);
    }
};

std::vector<Client_Seen> Home_Processes(const Admin_Settings& settings) {
    std::vector<Client_Seen> clients;
    pid_t holder = Pid_Lock_Holder(Client_Path(settings.client_home, kClientPidName));
    for (pid_t pid : Client_Processes(settings.client_home)) {
        unsigned long long started = Proc_Start_Time(pid);
        // Without a start time Still_Runs could not tell this process from a later one with its
        // pid, so it is left out.
        if (started == 0) continue;
        std::string runs;
        bool other = Runs_Other_Program(pid, settings.client_home, settings.client_program, runs);
        clients.push_back({pid, started, pid == holder, other, runs});
    }
    // Stable, so the rest keep their order: pids 10, 20, 30 with 30 holding the lock become 30,
    // 10, 20.
    std::stable_partition(clients.begin(), clients.end(), [](const Client_Seen& c) { return c.holds_pid_lock; });
    return clients;
}

std::vector<Client_Seen> Clients_Of(const Admin_Settings& settings) {
    std::vector<Client_Seen> clients = Home_Processes(settings);
    clients.erase(std::remove_if(clients.begin(), clients.end(), [](const Client_Seen& c) { return c.other_program; }),
                  clients.end());
    return clients;
}

std::vector<Client_Seen> Settled_Clients_Of(const Admin_Settings& settings, int ms) {
    long long deadline = Monotonic_Ms() + ms;
    for (;;) {
        std::vector<Client_Seen> clients = Clients_Of(settings);
        bool settled = std::all_of(clients.begin(), clients.end(), [](const Client_Seen& c) { return c.holds_pid_lock; });
        // An empty list counts as settled, so no client means no wait; the clock is read after the
        // scan, so even ms = 0 gets one.
        if (settled || Monotonic_Ms() >= deadline) return clients;
        Pause_Ms(50);
    }
}

bool Still_Runs(const Client_Seen& client, const std::vector<Client_Seen>& clients) {
    return std::any_of(clients.begin(), clients.end(),
                       [&](const Client_Seen& c) { return c.pid == client.pid && c.started == client.started; });
}

Claimants::Claimants(const Admin_Settings& settings) {
    uid_t client_uid = 0;
    gid_t client_gid;
    // When the lookup fails, client_uid must not be compared at all: its initial 0 is root's.
    bool known = Look_Up_User_Id(settings.client_user, client_uid, client_gid) == 0;
    for (pid_t pid : Proc_Pids()) {
        if (pid == getpid()) continue;
        long uid = Proc_Uid(pid, Uid_Kind::Real);
        // The client's user, or the caller in a local run by the package's owner.
        bool theirs = (known && uid == long(client_uid)) || (geteuid() != 0 && uid == long(geteuid()));
        // Root's own processes are never claimants, even when the client's user resolves to uid 0.
        if (!theirs || uid == 0 || !Claims_Home(pid, settings.client_home)) continue;
        if (!Sees_Same_Home(pid, settings.client_home)) continue;
        found_.push_back(new Claimant{pid, Proc_Start_Time(pid), Fd_Guard(Open_Pidfd(pid))});
    }
}

Claimants::~Claimants() {
    for (Claimant* c : found_) delete c;
}

// With End(5000, 2000) the SIGTERM round may take about 5 s and the SIGKILL round 2 s more, but
// each wait stops as soon as none runs.
size_t Claimants::End(int term_ms, int kill_ms) {
    auto running = [&] {
        return size_t(std::count_if(found_.begin(), found_.end(), [](Claimant* c) { return c->Runs(); }));
    };
    auto wait_all = [&](int ms) {
        long long deadline = Monotonic_Ms() + ms;
        while (running() > 0 && Monotonic_Ms() < deadline) Pause_Ms(10);
    };
    if (running() == 0) return 0;
    for (Claimant* c : found_) c->Signal(SIGTERM);
    // A stopped process takes its SIGTERM only once it runs on.
    for (Claimant* c : found_) c->Signal(SIGCONT);
    wait_all(term_ms);
    for (Claimant* c : found_)
        if (c->Runs()) c->Signal(SIGKILL);
    wait_all(kill_ms);
    return running();
}

std::string Stray_Client_Note(const Admin_Settings& settings, pid_t pid) {
    return "the download client (pid " + std::to_string(pid) + ") holds no lock on " +
           Client_Path(settings.client_home, kClientPidName) +
           " (the file was replaced, or the home was deleted under it); fix: '" + settings.init_script + "' restart";
}
