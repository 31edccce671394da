#include "client_process.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "emulator.h"
#include "fd_guard.h"
#include "pid_lock.h"
#include "platform_contract.h"
#include "proc_info.h"
#include "read_small_file.h"

namespace {

// The process's command line, at most limit bytes; empty when unreadable.
std::string Command_Line(pid_t pid, size_t limit) {
    Fd_Guard file(open(Proc_File(pid, "cmdline").c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) return {};
    std::string text(limit + 1, '\0');
    ssize_t got = read(file.Get(), text.data(), text.size());
    text.resize(got > 0 ? size_t(got) : 0);
    return text;
}

std::string Base_Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A link's target without the " (deleted)" that /proc adds for a file or
// folder that is gone.
std::string Without_Deleted(std::string target) {
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    return target;
}

// path with every link resolved, or path itself when it cannot be.
std::string Resolved(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    std::string result = resolved ? resolved : path;
    free(resolved);
    return result;
}

}  // namespace

bool Is_Client_Process(pid_t pid, const std::string& home, const std::string& program) {
    if (pid <= 0) return false;
    std::string line = Command_Line(pid, Client_Command_Line(home).size() + 4096), lead;
    // The client as launched ("ondreld"), or run through an emulator that
    // the kernel hands foreign programs to (binfmt_misc, which keeps
    // argv[0]): then the emulator's path and the program's come first
    // ("EMULATOR PROGRAM ondreld"), and the program is known by that path,
    // as /proc's exe names the emulator.
    if (!Split_Client_Command_Line(line, home, lead)) return false;
    std::vector<std::string> words;
    for (size_t at = 0; at < lead.size();) {
        size_t end = lead.find('\0', at);
        words.push_back(lead.substr(at, end - at));
        at = end + 1;
    }
    if ((words.size() != 1 && words.size() != 3) || words.back() != kClientProgramName) return false;
    std::string run_path = words.size() == 3 ? words[1] : "";
    char target[4096];
    ssize_t n = readlink(Proc_File(pid, "exe").c_str(), target, sizeof target - 1);
    // Another user's process, which the caller may not look into: only the
    // one that holds the home's pid-file lock, the one file they share.
    if (n < 0) return (errno == EACCES || errno == EPERM) && Pid_Lock_Holder(Client_Path(home, kClientPidName)) == pid;
    std::string exe = Without_Deleted(std::string(target, size_t(n)));
    // Through an emulator, the program is the one the kernel handed to an
    // emulator that it has registered: a program merely named like one
    // proves nothing.
    if (!run_path.empty()) {
        if (!Is_Registered_Emulator(pid, exe)) return false;
        exe = Resolved(run_path);
    }
    // The program itself where it is installed; by its name alone where the
    // caller's setting names no file (a client started with another setting).
    std::string wanted = program.empty() ? std::string() : Resolved(program);
    bool installed = !wanted.empty() && access(wanted.c_str(), X_OK) == 0;
    // The same file also when the client runs in another root (a chroot
    // that binds the same folder): its exe then names another path.
    struct stat running, wanted_file;
    bool same_file = run_path.empty() && installed && stat(Proc_File(pid, "exe").c_str(), &running) == 0 &&
                     stat(wanted.c_str(), &wanted_file) == 0 && running.st_dev == wanted_file.st_dev &&
                     running.st_ino == wanted_file.st_ino;
    if (installed ? exe != wanted && !same_file : Base_Name(exe) != kClientProgramName) return false;
    // Its home: the folder it works in, whatever mount namespace it sees it
    // through (a CGI's private one, say).
    struct stat ours, theirs;
    if (stat(home.c_str(), &ours) == 0 && stat(Proc_File(pid, "cwd").c_str(), &theirs) == 0 &&
        ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino)
        return true;
    if (Pid_Lock_Holder(Client_Path(home, kClientPidName)) == pid) return true;  // a client that works elsewhere
    // An orphan: its home was deleted under it, in this mount namespace.
    n = readlink(Proc_File(pid, "cwd").c_str(), target, sizeof target - 1);
    return n > 0 && std::string(target, size_t(n)) == home + " (deleted)" && Same_Mount_Namespace(pid) > 0;
}

std::vector<pid_t> Client_Processes(const std::string& home, const std::string& program) {
    std::vector<pid_t> clients;
    for (pid_t pid : Proc_Pids())
        if (pid != getpid() && Is_Client_Process(pid, home, program)) clients.push_back(pid);
    return clients;
}
