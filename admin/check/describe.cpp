// How check's lines describe a name and the file system it lies on, and
// the probes' shared parts.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "check.h"
#include "folder_fd.h"
#include "next_line.h"
#include "read_small_file.h"
#include "say.h"

std::string Owner_Name(uid_t uid) {
    std::string name = User_Name_Of(uid);
    return name.empty() ? "UNKNOWN" : name;
}

std::string Described(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "missing";
    std::string group = Group_Name_Of(st.st_gid);
    char mode[16];
    // Who may read, write and enter: the set-id and sticky bits say
    // nothing an owner acts on here.
    snprintf(mode, sizeof mode, "%o", unsigned(st.st_mode & 0777));
    return Owner_Name(st.st_uid) + ":" + (group.empty() ? "UNKNOWN" : group) + " " + mode;
}

namespace {

// An ACL beyond the mode: an access ACL, or a folder's default ACL.
bool Has_Acl(const std::string& path) {
    return lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0 ||
           lgetxattr(path.c_str(), "system.posix_acl_default", nullptr, 0) > 0;
}

// A mount point as /proc/self/mountinfo writes it: space, tab, line feed
// and backslash as octal escapes.
std::string Unescaped(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            plain += char(strtol(text.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

}  // namespace

std::string Acl_Words(const std::string& path) { return Has_Acl(path) ? " with an ACL" : ""; }
// setfacl follows a link: it is printed only for a name in a folder that
// only root writes, where no one else may put a link in its place.
std::string Acl_Fix(const std::string& path, const std::string& without_setfacl) {
    if (!Has_Acl(path)) return "";
    size_t slash = path.rfind('/');
    std::string parent = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    bool setfacl = Tool_On_Path("setfacl") && Only_Root_Writes(parent);
    if (!setfacl && without_setfacl.empty()) return "";
    return (setfacl ? "setfacl -b " + Shell_Quote(path) : without_setfacl) + " && ";
}

// The last mount of the longest mount point that holds the path, as df
// names it.
std::string Mount_Point(const std::string& path) {
    char resolved[PATH_MAX];
    std::string real = realpath(path.c_str(), resolved) ? resolved : path;
    std::string table = Read_Small_File("/proc/self/mountinfo");
    std::string best = "/";
    std::string_view rest = table, row;
    while (Next_Line(rest, row)) {
        std::string line(row);
        // ID PARENT MAJOR:MINOR ROOT MOUNT_POINT ...
        size_t from = 0;
        int fields = 0;
        for (size_t space; fields < 4 && (space = line.find(' ', from)) != std::string::npos; ++fields) from = space + 1;
        if (fields < 4) continue;
        std::string point = Unescaped(line.substr(from, line.find(' ', from) - from));
        bool holds = real == point || point == "/" ||
                     (real.compare(0, point.size(), point) == 0 && real.size() > point.size() && real[point.size()] == '/');
        if (holds && point.size() >= best.size()) best = point;
    }
    return best;
}

long long Free_Kib(const std::string& path) {
    struct statvfs fs;
    if (statvfs(path.c_str(), &fs) != 0) return -1;
    return (long long)(fs.f_bavail * fs.f_frsize / 1024);
}

long long Free_Inodes(const std::string& path) {
    struct statvfs fs;
    if (statvfs(path.c_str(), &fs) != 0 || fs.f_files == 0) return -1;
    return (long long)fs.f_ffree;
}

std::string Errno_Words(const Step_Result& step) {
    long long error = step.Number("errno");
    if (error > 0 && error < 4096) return strerror(int(error));
    std::string words = step.output;
    while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) words.pop_back();
    return words.empty() ? "no reason given" : Quoted(words);
}

void Why_No_File(Check_Context& ctx, const std::string& label, const std::string& folder, int error,
                 const std::string& denied, const std::string& otherwise, const std::string& fix) {
    if (error == EROFS) {
        std::string point = Mount_Point(folder);
        Problem(ctx, label + " lies on a read-only mount (" + point + "), " + otherwise,
                "mount -o remount,rw " + Shell_Quote(point));
    } else if (error == ENOSPC || error == EDQUOT) {
        if (Free_Inodes(folder) == 0)
            Problem(ctx, "the file system of " + folder + " has no free inode, " + otherwise,
                    "df -i " + Shell_Quote(folder) + " # then remove files from that file system");
        else
            Problem(ctx, "the file system of " + folder + " has " + std::to_string(Free_Kib(folder)) + " KiB free, " + otherwise,
                    "df -h " + Shell_Quote(folder) + " # then free space on that file system");
    } else if (error == EACCES || error == EPERM) {
        // The folders asked about (etc/, the client's home) are start's to
        // mend (the fix names it), through a no-follow open: it also removes
        // their ACLs.
        Problem(ctx, label + " is " + Described(folder) + Acl_Words(folder) + ", " + denied,
                fix + (Has_Acl(folder) ? ", and removes its ACL" : ""));
    } else {
        Problem(ctx,
                "the web server's user " + ctx.settings.web_user + " cannot make a file in " + folder + " (" +
                    strerror(error) + "), " + otherwise,
                "# check " + folder + " and the file system it lies on");
    }
}

Step_Result Probe(const Check_Context& ctx, int deadline_ms, const std::function<int()>& body) {
    return Run_Web_Step(ctx.web, deadline_ms, body);
}

int Print_Errno(int status) {
    Step_Value("errno", errno);
    return status;
}

int Make_And_Remove_File(const std::string& folder) {
    std::string name = folder + "/.orvane-check.XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) return errno;
    char block[4096] = {};
    int error = write(fd, block, sizeof block) == ssize_t(sizeof block) ? 0 : (errno ? errno : ENOSPC);
    close(fd);
    unlink(name.c_str());
    return error;
}
