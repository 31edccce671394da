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

// A link's target without the " (deleted)" that /proc adds for a file or
// folder that is gone.
std::string Without_Deleted(std::string target) {
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    return target;
}

// The words ahead of "--home HOME" on pid's command line, when it is a
// client's ("ondreld", or "EMULATOR PROGRAM ondreld"); false otherwise.
bool Lead_Words(pid_t pid, const std::string& home, std::vector<std::string>& words) {
    std::string line = Command_Line(pid, Client_Command_Line(home).size() + 4096), lead;
    if (!Split_Client_Command_Line(line, home, lead)) return false;
    for (size_t at = 0; at < lead.size();) {
        size_t end = lead.find('\0', at);
        words.push_back(lead.substr(at, end - at));
        at = end + 1;
    }
    return (words.size() == 1 || words.size() == 3) && words.back() == kClientProgramName;
}

}  // namespace

bool Is_Client_Process(pid_t pid, const std::string& home) {
    if (pid <= 0) return false;
    // The client as launched ("ondreld"), or run through an emulator that
    // the kernel hands foreign programs to (binfmt_misc, which keeps
    // argv[0]): then the emulator's path and the program's come first
    // ("EMULATOR PROGRAM ondreld"). Whatever program file it runs: the home
    // makes it the client.
    std::vector<std::string> words;
    if (!Lead_Words(pid, home, words)) return false;
    char target[4096];
    ssize_t n = readlink(Proc_File(pid, "exe").c_str(), target, sizeof target - 1);
    // Another user's process, which the caller may not look into: only the
    // one that holds the home's pid-file lock, the one file they share.
    if (n < 0) return (errno == EACCES || errno == EPERM) && Pid_Lock_Holder(Client_Path(home, kClientPidName)) == pid;
    // Through an emulator, only one that the kernel has registered: a
    // program merely named like one proves nothing.
    if (words.size() == 3 && !Is_Registered_Emulator(pid, Without_Deleted(std::string(target, size_t(n))))) return false;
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

std::vector<pid_t> Client_Processes(const std::string& home) {
    std::vector<pid_t> clients;
    for (pid_t pid : Proc_Pids())
        if (pid != getpid() && Is_Client_Process(pid, home)) clients.push_back(pid);
    return clients;
}

bool Runs_Other_Program(pid_t pid, const std::string& home, const std::string& program, std::string& runs) {
    std::vector<std::string> words;
    if (!Lead_Words(pid, home, words)) return false;
    char target[4096];
    ssize_t n = readlink(Proc_File(pid, "exe").c_str(), target, sizeof target - 1);
    if (n < 0) return false;  // another user's process, which the caller may not look into
    // The file it runs: its exe; through an emulator, the program that the
    // emulator was handed, looked up as the process sees it (its root, its
    // mounts, its working folder).
    std::string file = Proc_File(pid, "exe");
    runs = Without_Deleted(std::string(target, size_t(n)));
    if (words.size() == 3) {
        runs = words[1];
        file = runs[0] == '/' ? Proc_File(pid, "root") + runs : Proc_File(pid, "cwd") + "/" + runs;
    }
    // By device and inode, never by path: a copy bound over the installed
    // path in another mount namespace shows that path in /proc.
    // A program that is not installed gives nothing to compare with: the
    // home alone tells, as it does for a stop.
    struct stat running, wanted;
    if (stat(program.c_str(), &wanted) != 0) return false;
    return stat(file.c_str(), &running) != 0 || running.st_dev != wanted.st_dev || running.st_ino != wanted.st_ino;
}
