// etc/ and the settings file: what the web server's user does there. A
// rewrite of the settings makes a new file beside the old one, with its
// group and a copy of its text, which check tries as that user.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "app_setting.h"
#include "check.h"
#include "fd_guard.h"
#include "file_kind.h"
#include "lock_with_deadline.h"
#include "next_line.h"
#include "open_regular.h"
#include "platform_contract.h"
#include "prepare.h"
#include "proc_info.h"
#include "read_small_file.h"
#include "say.h"

namespace {

enum {
    kRewriteMs = 5000,
    kLockTryMs = 1000,      // how long check waits for the settings lock
    kLockProbeMs = 5000,    // the probe's own bound
    kWriterWaitSeconds = 5  // how long a writing request waits for it
};

// The lock probe's exit status when another holds the lock.
enum { kLockHeld = 20 };

// In the probe: takes the settings lock as a writing request does, but
// for a second at most; never makes the lock file.
int Lock_Probe(const std::string& lock) {
    int opened = Open_Regular_At(AT_FDCWD, lock.c_str(), O_RDONLY);
    if (opened < 0) return 0;  // none yet, or of a kind that has its own line
    Fd_Guard file(opened);
    return Lock_With_Deadline(file.Get(), kLockTryMs) == -ETIMEDOUT ? kLockHeld : 0;
}

// The setting probe's exit status when the file has lost the setting.
enum { kSettingLost = 30 };

// The flocks on the file (by its device and inode) as /proc/locks lists
// them: the pid that took the lock, which may have ended since while a
// child that shares the descriptor holds it on, and those that wait.
void Flocks_On(const struct stat& st, pid_t& taker, std::set<pid_t>& waiters) {
    std::string table = Read_Small_File("/proc/locks");
    std::string_view rest = table, row;
    while (Next_Line(rest, row)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's
        // line has "->" after its number.
        std::istringstream words{std::string(row)};
        std::string number, type, advisory, access, pid, file;
        if (!(words >> number >> type)) continue;
        bool waits = type == "->";
        if (waits && !(words >> type)) continue;
        if (type != "FLOCK" || !(words >> advisory >> access >> pid >> file)) continue;
        unsigned major_id = 0, minor_id = 0;
        unsigned long long inode = 0;
        if (sscanf(file.c_str(), "%x:%x:%llu", &major_id, &minor_id, &inode) != 3) continue;
        if (major_id != major(st.st_dev) || minor_id != minor(st.st_dev) || inode != st.st_ino) continue;
        if (waits) waiters.insert(pid_t(atol(pid.c_str())));
        else taker = pid_t(atol(pid.c_str()));
    }
}

// The text of a "NAME:\tVALUE" line of a /proc file (fdinfo), the blanks
// around it left out; "" when it has no such line.
std::string Field_Of(const std::string& text, const std::string& name) {
    std::string lines = "\n" + text;
    size_t at = lines.find("\n" + name + ":");
    if (at == std::string::npos) return "";
    at = lines.find_first_not_of(" \t", at + name.size() + 2);
    if (at == std::string::npos) return "";
    size_t end = lines.find('\n', at);
    return lines.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Whether the mount mnt_id of the process's mountinfo ("ID PARENT
// MAJOR:MINOR ...") is of the device dev.
bool Mount_Of_Device(pid_t pid, const std::string& mnt_id, dev_t dev) {
    std::string table = Read_Small_File(Proc_File(pid, "mountinfo"));
    std::string_view rest = table, row;
    while (Next_Line(rest, row)) {
        std::istringstream words{std::string(row)};
        std::string id, parent;
        unsigned major_id = 0, minor_id = 0;
        char colon = 0;
        if (!(words >> id >> parent >> major_id >> colon >> minor_id) || colon != ':' || id != mnt_id) continue;
        return major_id == major(dev) && minor_id == minor(dev);
    }
    return false;
}

// Whether the descriptor fd of the process is open on the file at path
// (st), told without opening or stat()ing it: a stat through /proc/PID/fd/N
// follows into the file, and on a user's FUSE mount that can keep root
// waiting for ever. fdinfo gives the inode ("ino:", Linux 5.14 on) and the
// mount ("mnt_id:"), whose device the process's mountinfo gives; an older
// kernel's fdinfo has no "ino:", and then the descriptor's link text must
// be path, in this mount namespace. Neither reaches into the file's own
// file system.
bool Open_On(pid_t pid, const std::string& fd, const std::string& info, const std::string& path, const struct stat& st) {
    std::string ino = Field_Of(info, "ino");
    if (!ino.empty())
        return ino == std::to_string(st.st_ino) && Mount_Of_Device(pid, Field_Of(info, "mnt_id"), st.st_dev);
    char target[4096];
    ssize_t n = readlink((Proc_File(pid, "fd") + "/" + fd).c_str(), target, sizeof target);
    return n > 0 && std::string(target, size_t(n)) == path && Same_Mount_Namespace(pid) > 0;
}

// The processes that have the file open, by their descriptors in /proc,
// and those of them whose descriptor carries a flock: the kernel lists the
// locks of an open file description in each descriptor's fdinfo, so every
// process that shares the holder's (a child of flock(1), say) is named.
void Openers_Of(const std::string& path, const struct stat& st, std::set<pid_t>& openers, std::set<pid_t>& lockers) {
    for (pid_t pid : Proc_Pids()) {
        if (pid == getpid()) continue;
        const std::string fds = Proc_File(pid, "fd");
        DIR* dir = opendir(fds.c_str());
        if (!dir) continue;
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::string info = Read_Small_File(Proc_File(pid, "fdinfo") + "/" + entry->d_name);
            if (info.empty() || !Open_On(pid, entry->d_name, info, path, st)) continue;
            openers.insert(pid);
            for (size_t at = info.find("lock:"); at != std::string::npos; at = info.find("lock:", at + 5)) {
                size_t end = info.find('\n', at);
                std::string line = info.substr(at, end == std::string::npos ? std::string::npos : end - at);
                if (line.find("FLOCK") != std::string::npos && line.find("->") == std::string::npos) lockers.insert(pid);
            }
        }
        closedir(dir);
    }
}

// Who holds the lock: every process whose descriptor carries it; on a
// kernel whose fdinfo names no lock, the pid that took it when it still
// has the file open, else every process that has it open and does not
// wait for it.
std::vector<pid_t> Lock_Holders(const std::string& path, const struct stat& st) {
    pid_t taker = 0;
    std::set<pid_t> waiters, openers, lockers;
    Flocks_On(st, taker, waiters);
    Openers_Of(path, st, openers, lockers);
    if (!lockers.empty()) return {lockers.begin(), lockers.end()};
    if (taker > 0 && openers.count(taker)) return {taker};
    std::vector<pid_t> holders;
    for (pid_t pid : openers)
        if (!waiters.count(pid)) holders.push_back(pid);
    return holders;
}

// Whether the process is stopped (by a signal, or traced): it then holds
// the lock for ever, and a kill waits for a SIGCONT.
bool Stopped(pid_t pid) {
    std::string stat = Read_Small_File(Proc_File(pid, "stat"));
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'T' || stat[close + 2] == 't');
}

// One line for a settings lock that another holds, with its holder when
// /proc names it.
void Lock_Held_Problem(Check_Context& ctx, const std::string& lock) {
    struct stat st;
    std::vector<pid_t> holders;
    if (lstat(lock.c_str(), &st) == 0 && S_ISREG(st.st_mode)) holders = Lock_Holders(lock, st);
    const std::string effect = " for over a second, so every change of a setting waits " +
                               std::to_string(kWriterWaitSeconds) + " seconds and fails, and the setting stays stale";
    if (holders.empty()) {
        Problem(ctx, "the settings lock " + lock + " is held by another process" + effect,
                "# end the process that holds it: fuser -v " + Shell_Quote(lock) + " names it");
        return;
    }
    std::string who, pids, stopped;
    for (pid_t holder : holders) {
        std::string program = Read_Small_File(Proc_File(holder, "comm"));
        while (!program.empty() && program.back() == '\n') program.pop_back();
        long uid = Proc_Uid(holder, Uid_Kind::Effective);
        const std::string pid = std::to_string(holder);
        bool halted = Stopped(holder);
        who += (who.empty() ? "" : " and ") + (program.empty() ? "a process" : Quoted(program)) + " (pid " + pid +
               (uid >= 0 ? ", user " + Owner_Name(uid_t(uid)) : "") + (halted ? ", stopped" : "") + ")";
        pids += " " + pid;
        if (halted) stopped += " " + pid;
    }
    // A stopped process ends on the SIGTERM only once it is let go on.
    Problem(ctx, "the settings lock " + lock + " is held by " + who + effect,
            "kill" + pids + (stopped.empty() ? "" : "; kill -CONT" + stopped) +
                (holders.size() > 1 ? " # they hold the lock; end them once you know they hang"
                                    : " # it holds the lock; end it once you know it hangs"));
}

// The rewrite probe's exit statuses; it prints the errno of the step that
// failed.
enum {
    kNoNewFile = 10,  // no file can be made in etc/
    kNoRead = 11,     // the settings file cannot be read
    kNoGroup = 12,    // the new file cannot get the settings file's group
    kNoCopy = 13,     // the copy cannot be written
};

// In the probe: makes a file in etc like a rewrite's, gives it the group of
// the settings file (when there is one, target) and writes a copy of its
// text, at least one block; removes it again.
int Rewrite_Probe(const std::string& etc, const std::string& target, gid_t group) {
    std::string temp = etc + "/.orvane-check.XXXXXX";
    int made = mkstemp(temp.data());
    if (made < 0) return Print_Errno(kNoNewFile);
    Fd_Guard copy(made);
    struct Remove {
        const std::string& name;
        ~Remove() { unlink(name.c_str()); }
    } remove{temp};
    std::string text;
    if (!target.empty()) {
        int opened = Open_Regular_At(AT_FDCWD, target.c_str(), O_RDONLY);
        if (opened < 0) {
            errno = -opened;
            return Print_Errno(kNoRead);
        }
        Fd_Guard conf(opened);
        char buf[8192];
        ssize_t n;
        while ((n = read(conf.Get(), buf, sizeof buf)) > 0) text.append(buf, size_t(n));
        if (n < 0) return Print_Errno(kNoRead);
        if (fchown(copy.Get(), uid_t(-1), group) != 0) return Print_Errno(kNoGroup);
    }
    if (text.size() < 4096) text.resize(4096, '\n');
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(copy.Get(), text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return Print_Errno(kNoCopy);
        }
        done += size_t(n);
    }
    return 0;
}

// A rewrite needs room for a copy of the file, rounded up to blocks, and a
// block for the lock file and the folder.
long long Rewrite_Need_Kib(const std::string& conf) {
    struct stat st;
    long long size = lstat(conf.c_str(), &st) == 0 ? (long long)st.st_size : 0;
    return (size + 4095) / 4096 * 4 + 4;
}

void Space_Problem(Check_Context& ctx, const std::string& etc, const std::string& conf) {
    Problem(ctx,
            "the file system of " + etc + " has " + std::to_string(Free_Kib(etc)) +
                " KiB free and a rewrite of its settings needs " + std::to_string(Rewrite_Need_Kib(conf)) +
                ", so the setting cannot be rewritten and stays stale",
            "df -h " + Shell_Quote(etc) + " # then free space on that file system");
}

// The settings file's group, mode and ACL are start's to mend: it opens
// the file in etc/ without following a link, where a chgrp, chmod or
// setfacl pasted by root would follow one that the web group put there.
std::string Conf_Access_Fix(const Check_Context& ctx) {
    return ctx.init_cmd + " start # gives the settings file the group " + ctx.settings.web_group +
           ", mode 0664, and removes its ACL";
}

}  // namespace

void Check_Settings_Folder(Check_Context& ctx) {
    const std::string etc = ctx.settings.package + "/etc";
    const std::string conf = etc + "/orvane.conf";
    const std::string& group = ctx.settings.web_group;
    struct stat st;
    File_Kind kind = lstat(etc.c_str(), &st) == 0 ? Kind_Of_Mode(st.st_mode) : File_Kind::Missing;
    if (kind != File_Kind::Folder) {
        Problem(ctx, etc + " is " + Kind_Words(kind) + ", not a folder, so orvane has no settings",
                (kind == File_Kind::Missing ? "" : Removal_Command(kind, etc) + " && ") + ctx.reinstall_cmd + " && " +
                    ctx.init_cmd + " start # reinstalls the package, then makes its settings");
        return;
    }
    if ((st.st_mode & 002) != 0)
        Problem(ctx, etc + " is " + Described(etc) + ", so anyone may change orvane's settings", ctx.init_cmd + " start # gives " + etc + " the group " + group + ", mode 2775");
    struct stat conf_st;
    File_Kind conf_kind = lstat(conf.c_str(), &conf_st) == 0 ? Kind_Of_Mode(conf_st.st_mode) : File_Kind::Missing;
    if (conf_kind == File_Kind::Missing)
        Problem(ctx, conf + " is missing, so orvane never sets its setting to TRUE while the client is bound",
                ctx.init_cmd + " start # makes it from the package's default");
    else if (conf_kind != File_Kind::File)
        Problem(ctx, conf + " is " + Kind_Words(conf_kind) + ", not a regular file, so orvane refuses it and the setting stays stale",
                Removal_Command(conf_kind, conf) + " && " + ctx.init_cmd + " start # start makes it from the package's default");
    // The settings library's lock file and temporary: regular files or none.
    for (const std::string& name : {Settings_Lock_Path(conf), Settings_Temporary_Path(conf)}) {
        File_Kind side = Kind_Of(name);
        if (side != File_Kind::File && side != File_Kind::Missing)
            Problem(ctx,
                    name + " is " + Kind_Words(side) +
                        ", not a regular file, so orvane cannot rewrite its settings and the setting stays stale",
                    // The temporary is the settings library's own: a rewrite
                    // may remove it first, so its fix holds if it is gone.
                    side != File_Kind::Folder && name != conf + ".lock" ? "rm -f " + Shell_Quote(name)
                                                                         : Removal_Command(side, name));
    }
    if (!ctx.web_ok) return;

    const std::string lock = Settings_Lock_Path(conf);
    Step_Result locked = Probe(ctx, kLockProbeMs, [&] { return Lock_Probe(lock); });
    if (locked.status == kLockHeld) Lock_Held_Problem(ctx, lock);

    auto lost = [&] { return Setting_Lost(conf) ? int(kSettingLost) : 0; };
    if (conf_kind == File_Kind::File && Probe(ctx, kRewriteMs, lost).status == kSettingLost)
        Problem(ctx,
                conf + " has lost its setting \"" ORVANE_SETTING_KEY "\" (no line in [" ORVANE_SETTING_SECTION
                "], or an empty value), so orvane never sets it to TRUE while the client is bound: it turns only a "
                "stored FALSE into TRUE",
                ctx.init_cmd + " start # puts back the package's default, which the next request brings in line with the binding");

    const std::string target = conf_kind == File_Kind::File ? conf : "";
    gid_t conf_group = conf_kind == File_Kind::File ? conf_st.st_gid : gid_t(-1);
    Step_Result probe = Probe(ctx, kRewriteMs, [&] { return Rewrite_Probe(etc, target, conf_group); });
    const std::string stale = "so orvane may not rewrite its settings there and the setting stays stale";
    const std::string& user = ctx.settings.web_user;
    int error = int(probe.Number("errno"));
    if (probe.timed_out) {
        Problem(ctx,
                "the settings rewrite probe in " + etc + " as the web server's user " + user +
                    " did not end within 5 seconds, so the setting may stay stale",
                "# check the file system of " + etc + " (mount point " + Mount_Point(etc) + ")");
    } else if (probe.status == 0) {
        long long free = Free_Kib(etc);
        if (free >= 0 && free < Rewrite_Need_Kib(conf)) Space_Problem(ctx, etc, conf);
    } else if (probe.status == kNoNewFile) {
        Why_No_File(ctx, etc, etc, error, stale, stale,
                    ctx.init_cmd + " start # gives " + etc + " the group " + group + ", mode 2775");
    } else if (probe.status == kNoRead) {
        Problem(ctx,
                conf + " is " + Described(conf) + Acl_Words(conf) + ", so the web server's user " + user +
                    " cannot read it and orvane uses no setting",
                Conf_Access_Fix(ctx));
    } else if (probe.status == kNoGroup) {
        std::string conf_group_name = Group_Name_Of(conf_st.st_gid);
        Problem(ctx,
                conf + " is " + Described(conf) + ", so orvane may not rewrite it: a rewrite keeps its group " +
                    (conf_group_name.empty() ? "UNKNOWN" : conf_group_name) + ", which " + user + " is not in",
                Conf_Access_Fix(ctx));
    } else if (probe.status == kNoCopy && (error == ENOSPC || error == EDQUOT)) {
        Space_Problem(ctx, etc, conf);
    } else if (probe.status == kNoCopy) {
        Problem(ctx,
                "the web server's user " + user + " cannot write a copy of " + conf + " in " + etc + " (" +
                    Errno_Words(probe) + "), so the setting stays stale",
                "# free room for " + user + " on the file system of " + etc);
    } else {
        Problem(ctx,
                "the settings rewrite probe in " + etc + " as the web server's user " + user + " failed (" +
                    Errno_Words(probe) + "), so the setting may stay stale",
                "# check " + etc + " and the file system it lies on");
    }
}
