// etc/ and the settings file: what the web server's user does there. A
// rewrite of the settings makes a new file beside the old one, with its
// group and a copy of its text, which check tries as that user.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "check.h"
#include "fd_guard.h"
#include "file_kind.h"
#include "open_regular.h"
#include "say.h"

namespace {

enum { kRewriteMs = 5000 };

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
        Problem(ctx, etc + " is " + Described(etc) + ", so anyone may change orvane's settings", "chmod 2775 " + Shell_Quote(etc));
    struct stat conf_st;
    File_Kind conf_kind = lstat(conf.c_str(), &conf_st) == 0 ? Kind_Of_Mode(conf_st.st_mode) : File_Kind::Missing;
    if (conf_kind == File_Kind::Missing)
        Problem(ctx, conf + " is missing", ctx.init_cmd + " start # makes it from the package's default");
    else if (conf_kind != File_Kind::File)
        Problem(ctx, conf + " is " + Kind_Words(conf_kind) + ", not a regular file, so orvane refuses it and the setting stays stale",
                Removal_Command(conf_kind, conf) + " && " + ctx.init_cmd + " start # start makes it from the package's default");
    // The settings library's lock file and temporary: regular files or none.
    for (const std::string& name : {conf + ".lock", etc + "/.orvane.conf.tmp"}) {
        File_Kind side = Kind_Of(name);
        if (side != File_Kind::File && side != File_Kind::Missing)
            Problem(ctx,
                    name + " is " + Kind_Words(side) +
                        ", not a regular file, so orvane cannot rewrite its settings and the setting stays stale",
                    Removal_Command(side, name));
    }
    if (!ctx.web_ok) return;

    const std::string target = conf_kind == File_Kind::File ? conf : "";
    gid_t conf_group = conf_kind == File_Kind::File ? conf_st.st_gid : gid_t(-1);
    Step_Result probe = Probe(ctx, kRewriteMs, [&] { return Rewrite_Probe(etc, target, conf_group); });
    const std::string stale = "so orvane may not rewrite its settings there and the setting stays stale";
    const std::string& user = ctx.settings.web_user;
    int error = atoi(probe.output.c_str());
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
                    "chgrp " + group + " " + Shell_Quote(etc) + " && chmod 2775 " + Shell_Quote(etc));
    } else if (probe.status == kNoRead) {
        Problem(ctx,
                conf + " is " + Described(conf) + Acl_Words(conf) + ", so the web server's user " + user +
                    " cannot read it and orvane uses no setting",
                Acl_Fix(conf) + "chgrp " + group + " " + Shell_Quote(conf) + " && chmod 0664 " + Shell_Quote(conf));
    } else if (probe.status == kNoGroup) {
        std::string conf_group_name = Group_Name_Of(conf_st.st_gid);
        Problem(ctx,
                conf + " is " + Described(conf) + ", so orvane may not rewrite it: a rewrite keeps its group " +
                    (conf_group_name.empty() ? "UNKNOWN" : conf_group_name) + ", which " + user + " is not in",
                "chgrp " + group + " " + Shell_Quote(conf) + " && chmod 0664 " + Shell_Quote(conf));
    } else if (probe.status == kNoCopy && (error == ENOSPC || error == EDQUOT)) {
        Space_Problem(ctx, etc, conf);
    } else if (probe.status == kNoCopy) {
        Problem(ctx,
                "the web server's user " + user + " cannot write a copy of " + conf + " in " + etc + " (" +
                    Errno_Words(probe.output) + "), so the setting stays stale",
                "# free room for " + user + " on the file system of " + etc);
    } else {
        Problem(ctx,
                "the settings rewrite probe in " + etc + " as the web server's user " + user + " failed (" +
                    Errno_Words(probe.output) + "), so the setting may stay stale",
                "# check " + etc + " and the file system it lies on");
    }
}
