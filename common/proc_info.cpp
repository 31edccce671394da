/*
 * Reads /proc entries and picks single facts out of them. Proc_File builds the paths of a
 * process's entries, and file text comes through Read_Small_File, whose "" on failure leads the
 * field readers to their unknown value. Each call looks at /proc anew, so a pid may end or be
 * reused between two calls.
 */
#include "proc_info.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "read_small_file.h"

std::string Proc_File(pid_t pid, const char* name) { return "/proc/" + std::to_string(pid) + "/" + name; }

std::vector<pid_t> Proc_Pids() {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        // A name such as "self" stops strtol at its first letter, so *end is not NUL and the entry
        // is dropped.
        if (*end == '\0' && pid > 0) pids.push_back(pid_t(pid));
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string Proc_Command_Line(pid_t pid, size_t max_bytes) {
    std::string line;
    int fd = open(Proc_File(pid, "cmdline").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return line;
    Read_Small_File(fd, line, max_bytes);
    close(fd);
    return line;
}

std::vector<std::string> Command_Line_Words(const std::string& line) {
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
        size_t end = line.find('\0', at);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(at, end - at));
        // Steps over one NUL only, so an empty argument is kept: "a\0\0b\0" gives "a", "" and "b".
        at = end + 1;
    }
    return words;
}

int Open_Pidfd(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

unsigned long long Proc_Start_Time(pid_t pid) {
    std::string stat = Read_Small_File(Proc_File(pid, "stat"));
    // The name in parentheses may itself hold blanks and ')', so fields are counted from the last
    // ')'.
    size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    // After "pid (comm)": state is field 3, the start time field 22.
    size_t at = end + 2;
    // Nineteen steps, each to just past the next blank, lead from field 3 to field 22.
    for (int field = 3; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at) + 1;
    return at == 0 ? 0 : strtoull(stat.c_str() + at, nullptr, 10);
}

long Proc_Uid(pid_t pid, Uid_Kind kind) {
    std::string status = Read_Small_File(Proc_File(pid, "status"));
    size_t at = status.find("\nUid:\t");
    if (at == std::string::npos) return -1;
    const char* field = status.c_str() + at + 6;
    char* end = nullptr;
    long uid = strtol(field, &end, 10);
    if (kind == Uid_Kind::Effective) uid = strtol(end, &end, 10);
    return end == field ? -1 : uid;
}

int Same_Mount_Namespace(pid_t pid) {
    char ours[64], theirs[64];
    ssize_t n = readlink("/proc/self/ns/mnt", ours, sizeof ours);
    ssize_t m = readlink(Proc_File(pid, "ns/mnt").c_str(), theirs, sizeof theirs);
    if (m < 0) return errno == EACCES || errno == EPERM ? -1 : 0;
    // readlink adds no NUL, so the texts are compared by the lengths it returned.
    return n > 0 && n == m && std::string(ours, size_t(n)) == std::string(theirs, size_t(m)) ? 1 : 0;
}
