#include "client_process.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"
#include "client_layout.h"
#include "pid_lock.h"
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

// Whether the process runs through an emulator that the kernel hands
// foreign programs to: its exe is the interpreter of an enabled
// binfmt_misc entry. Where no entry can be read here (a chroot without
// binfmt_misc, whose emulator the kernel opened outside it), an emulator
// that only root may have put there counts: a root-owned file that neither
// its group nor others may write, named qemu-*; a copy of any program that
// another user made and named so never does.
bool Is_Registered_Emulator(pid_t pid, const std::string& exe) {
    const char* folder = "/proc/sys/fs/binfmt_misc";
    bool any_entry = false, found = false;
    if (DIR* entries = opendir(folder)) {
        while (dirent* entry = readdir(entries)) {
            std::string name = entry->d_name;
            if (name == "." || name == ".." || name == "register" || name == "status") continue;
            std::string text = Read_Small_File(std::string(folder) + "/" + name);
            if (text.empty()) continue;
            any_entry = true;
            if (text.compare(0, 8, "enabled\n") != 0) continue;
            size_t at = text.find("\ninterpreter ");
            if (at == std::string::npos) continue;
            size_t from = at + 13, end = text.find('\n', from);
            std::string interpreter = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
            if (interpreter == exe || Resolved(interpreter) == exe) found = true;
        }
        closedir(entries);
    }
    if (found || any_entry) return found;
    struct stat st;
    return Base_Name(exe).compare(0, 5, "qemu-") == 0 && stat(Proc_File(pid, "exe").c_str(), &st) == 0 &&
           st.st_uid == 0 && (st.st_mode & 022) == 0;
}

}  // namespace

bool Is_Client_Process(pid_t pid, const std::string& home) {
    if (pid <= 0) return false;
    const std::string expected = Client_Command_Line(home);
    std::string line = Command_Line(pid, expected.size() + 4096);
    // The client as launched, or run through an emulator that the kernel
    // hands foreign programs to (binfmt_misc, which keeps argv[0]): then
    // the emulator's path and the program's come first.
    if (line != expected) {
        if (line.size() <= expected.size() || line.compare(line.size() - expected.size(), expected.size(), expected) != 0)
            return false;
        std::string lead = line.substr(0, line.size() - expected.size());
        size_t first_end = lead.find('\0');
        if (first_end == std::string::npos || lead.back() != '\0' || lead.find('\0', first_end + 1) != lead.size() - 1)
            return false;
    }
    char target[4096];
    ssize_t n = readlink(Proc_File(pid, "exe").c_str(), target, sizeof target - 1);
    // Another user's process, which the caller may not look into: only the
    // one that holds the home's pid-file lock, the one file they share.
    if (n < 0) return (errno == EACCES || errno == EPERM) && Pid_Lock_Holder(Client_Path(home, kClientPidName)) == pid;
    // Through an emulator, the program is the one the kernel handed to an
    // emulator that it has registered: a program merely named like one
    // proves nothing.
    if (line != expected && !Is_Registered_Emulator(pid, Without_Deleted(std::string(target, size_t(n))))) return false;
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
