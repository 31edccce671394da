// The session store as the web server takes it: a folder (not a link) of
// root or the web server's user, that neither its group nor others may
// write, and that the web server's user may list; each session file a
// regular file of root or the web server's user, that neither its group
// nor others may write, and that the web server's user may read.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "check.h"
#include "fd_guard.h"
#include "file_kind.h"
#include "folder_fd.h"
#include "open_regular.h"
#include "platform_contract.h"
#include "say.h"

namespace {

enum { kListMs = 5000, kReadMs = 10000 };

struct Session_Name {
    std::string name;
    struct stat st;
};

// The names in the store, sorted, each with its lstat; false when the
// store cannot be opened as a folder.
bool List_Store(const std::string& store, std::vector<Session_Name>& names) {
    int fd = Open_Folder(store);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    while (dirent* entry = readdir(dir)) {
        Session_Name found{entry->d_name, {}};
        if (found.name == "." || found.name == "..") continue;
        if (fstatat(dirfd(dir), found.name.c_str(), &found.st, AT_SYMLINK_NOFOLLOW) == 0) names.push_back(found);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), [](const Session_Name& a, const Session_Name& b) { return a.name < b.name; });
    return true;
}

// One line for the session files that faulty names, the first of them with
// its owner and mode.
void Session_Fault(Check_Context& ctx, const std::string& store, const std::vector<std::string>& faulty,
                   const std::string& what, const std::string& fix) {
    if (faulty.empty()) return;
    std::string first = store + "/" + faulty.front();
    std::string others = faulty.size() > 1 ? " (and " + std::to_string(faulty.size() - 1) + " more)" : "";
    Problem(ctx,
            "the session file " + first + " (" + Described(first) + ")" + others + " " + what +
                ", so that sign-in fails with \"Your NAS sign-in has expired\" (error 5000)",
            fix);
}

// In the probe: which regular files (by index) the user may not read, as
// "unreadable" (indexes, comma-separated); then, when it may read them
// all, a byte of the first is read: "read_errno" when that fails.
int Read_Probe(const std::string& store, const std::vector<Session_Name>& names) {
    Fd_Guard folder(Open_Folder(store));
    if (!folder.Valid()) return Print_Errno(1);
    bool all = true;
    int first = -1;
    std::string unreadable;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!S_ISREG(names[i].st.st_mode)) continue;
        if (first < 0) first = int(i);
        if (faccessat(folder.Get(), names[i].name.c_str(), R_OK, 0) != 0) {
            unreadable += (unreadable.empty() ? "" : ",") + std::to_string(i);
            all = false;
        }
    }
    if (!unreadable.empty()) Step_Value("unreadable", unreadable);
    if (!all || first < 0) return 0;
    int fd = Open_Regular_At(folder.Get(), names[size_t(first)].name.c_str(), O_RDONLY);
    char byte;
    if (fd < 0 || read(fd, &byte, 1) < 0) Step_Value("read_errno", fd < 0 ? -fd : errno);
    if (fd >= 0) close(fd);
    return 0;
}

// The line for a probe of the store that outlived its bound of ms: WHAT as
// the web server's user did not end in time, so EFFECT.
void Store_Probe_Hung(Check_Context& ctx, const std::string& what, int ms, const std::string& effect) {
    Problem(ctx,
            what + " as the web server's user " + ctx.settings.web_user + " did not end within " +
                std::to_string(ms / 1000) + " seconds, so " + effect + " (error 5000)",
            "# check the file system of " + ctx.settings.session_store);
}

}  // namespace

void Check_Session_Store(Check_Context& ctx) {
    const std::string& store = ctx.settings.session_store;
    if (!Absolute_Setting(store)) return;
    const std::string& user = ctx.settings.web_user;
    const std::string& group = ctx.settings.web_group;
    const std::string quoted = Shell_Quote(store);
    const std::string make = "mkdir -m 0750 " + quoted + " && chgrp " + group + " " + quoted + " # as the platform makes it";
    struct stat st;
    File_Kind kind = lstat(store.c_str(), &st) == 0 ? Kind_Of_Mode(st.st_mode) : File_Kind::Missing;
    if (kind == File_Kind::Missing) {
        Problem(ctx, "the session store " + store + " is missing, so no session can be revived (error 5000)", make);
        return;
    }
    if (kind != File_Kind::Folder) {
        Problem(ctx, "the session store " + store + " is " + Kind_Words(kind) + ", not a folder, so no session can be revived (error 5000)",
                Removal_Command(kind, store) + " && " + make);
        return;
    }
    std::string owner = Owner_Name(st.st_uid);
    if (!Session_Store_Owner_Trusted(st.st_uid, ctx.web.uid))
        Problem(ctx,
                "the session store " + store + " belongs to " + owner +
                    ", and the web server takes a store only from root or its own user " + user +
                    ", so no session can be revived (error 5000)",
                "chown root " + quoted);
    if (!Session_Store_Mode_Trusted(st.st_mode))
        Problem(ctx, "the session store " + store + " is " + Described(store) + ", and a store that others may write is refused (error 5000)",
                "chmod 0750 " + quoted);
    // A sign-in writes its session file into the store.
    struct statvfs fs;
    if (statvfs(store.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
        std::string point = Mount_Point(store);
        Problem(ctx, "the session store " + store + " lies on a read-only mount (" + point + "), so no one can sign in anew",
                "mount -o remount,rw " + Shell_Quote(point));
    }
    if (!ctx.web_ok) return;

    Step_Result listed = Probe(ctx, kListMs, [&] {
        int fd = Open_Folder(store);
        if (fd < 0) return Print_Errno(1);
        DIR* dir = fdopendir(fd);
        bool read_all = dir != nullptr;
        if (dir) {
            errno = 0;
            while (readdir(dir)) {
            }
            read_all = errno == 0;
            closedir(dir);
        }
        return read_all ? 0 : Print_Errno(1);
    });
    if (listed.timed_out) {
        Store_Probe_Hung(ctx, "listing the session store " + store, kListMs, "sessions may not be revived");
        return;
    }
    if (!listed.Ok()) {
        // The store is the platform's, which start leaves alone: without
        // setfacl, removing its ACL is the owner's to do by other means.
        std::string fix = "chgrp " + group + " " + quoted + " && chmod 0750 " + quoted;
        if (!Acl_Words(store).empty() && !Tool_On_Path("setfacl"))
            fix = "# remove the ACL of " + store + " (this NAS has no setfacl), then: " + fix;
        else
            fix = Acl_Fix(store, "") + fix;
        Problem(ctx,
                "the session store " + store + " is " + Described(store) + Acl_Words(store) +
                    ", so the web server cannot revive sessions (error 5000)",
                fix);
        return;
    }
    std::vector<Session_Name> names;
    List_Store(store, names);
    if (names.empty()) {
        Note("the session store " + store + " holds no session file, so reading one as " + user + " was not tried");
        return;
    }
    const std::string in_store = "find " + quoted + " -mindepth 1 -maxdepth 1";
    const bool root_alone = Only_Root_Writes(store);
    std::vector<std::string> odd, foreign, writable;
    for (const Session_Name& name : names) {
        if (!S_ISREG(name.st.st_mode)) {
            odd.push_back(name.name);
            continue;
        }
        if (!Session_Store_Owner_Trusted(name.st.st_uid, ctx.web.uid)) foreign.push_back(name.name);
        if (!Session_Store_Mode_Trusted(name.st.st_mode)) writable.push_back(name.name);
    }
    Session_Fault(ctx, store, odd, "is not a regular file, so the web server refuses it", in_store + " ! -type f -exec rm -r {} +");
    Session_Fault(ctx, store, foreign,
                  "belongs to neither root nor the web server's user " + user + ", so the web server refuses it",
                  in_store + " -type f ! -user root ! -user " + user + " -exec chown -h root {} +");
    Session_Fault(ctx, store, writable, "may be written by its group or others, so the web server refuses it",
                  // In a store that others than root may write, a name may
                  // be swapped for a link that chmod would follow: there
                  // the files are removed (rm follows no link), which the
                  // web server refuses anyway.
                  in_store + (root_alone ? " -type f -perm /022 -exec chmod g-w,o-w {} +"
                                         : " -type f -perm /022 -exec rm -f {} + # their users sign in anew"));

    Step_Result read = Probe(ctx, kReadMs, [&] { return Read_Probe(store, names); });
    if (read.timed_out) {
        Store_Probe_Hung(ctx, "reading the session files of " + store, kReadMs, "a sign-in may fail");
        return;
    }
    std::vector<std::string> unreadable;
    std::string read_error;
    const std::string indexes = read.Value("unreadable");
    for (size_t at = 0; at < indexes.size();) {
        size_t end = indexes.find(',', at);
        if (end == std::string::npos) end = indexes.size();
        size_t index = strtoul(indexes.substr(at, end - at).c_str(), nullptr, 10);
        if (index < names.size()) unreadable.push_back(names[index].name);
        at = end + 1;
    }
    if (long long error = read.Number("read_errno"); error > 0 && error < 4096) read_error = strerror(int(error));
    Session_Fault(ctx, store, unreadable, "cannot be read by the web server's user " + user,
                  // There, too, given to the web server's user by chown -h,
                  // which follows no link, where a chmod would.
                  in_store + (root_alone ? " -type f -exec chgrp -h " + group + " {} + -exec chmod 0640 {} +"
                                         : " -type f ! -user " + user + " -exec chown -h " + user + " {} +"));
    if (!read.Ok() && unreadable.empty() && read_error.empty()) read_error = Errno_Words(read);
    if (!read_error.empty()) {
        std::string first;
        for (const Session_Name& name : names)
            if (S_ISREG(name.st.st_mode) && first.empty()) first = store + "/" + name.name;
        Problem(ctx,
                "the web server's user " + user + " cannot read the session file " + (first.empty() ? store : first) + " (" +
                    read_error + "), so that sign-in fails (error 5000)",
                "# check the file system of " + store);
    }
}
