// The package's files: each file that INFO names is the file that it names
// (never the user's own etc/orvane.conf, whatever an INFO says), no
// interrupted upgrade left its unpacked archive behind, and no one but root
// may change a name of the package outside etc/.
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "check.h"
#include "fd_guard.h"
#include "file_kind.h"
#include "folder_fd.h"
#include "info_file.h"
#include "log_time.h"
#include "open_regular.h"
#include "package_trust.h"
#include "release_record.h"
#include "say.h"
#include "sha256.h"

namespace {

enum { kSumMs = 5000, kDeepest = 64 };

bool Left_By_Upgrade(const std::string& name) { return name.compare(0, 9, ".upgrade-") == 0; }

bool Root_Alone(const struct stat& st) { return st.st_uid == 0 && (S_ISLNK(st.st_mode) || (st.st_mode & 022) == 0); }

void Walk(int fd, const std::string& under, bool alone, int depth, std::vector<Package_Path>& paths) {
    for (const std::string& name : Names_In(fd)) {
        if (under.empty() && (name == "etc" || Left_By_Upgrade(name))) continue;
        Package_Path path{under.empty() ? name : under + "/" + name, {}, false};
        if (fstatat(fd, name.c_str(), &path.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        path.root_alone = alone && Root_Alone(path.st);
        paths.push_back(path);
        if (!S_ISDIR(path.st.st_mode) || depth >= kDeepest) continue;
        int sub = Open_Folder_At(fd, name);
        if (sub < 0) continue;
        Fd_Guard guard(sub);
        Walk(sub, path.name, path.root_alone, depth + 1, paths);
    }
}

// The SHA-256 of a regular file of one link, read in pieces without
// following a link or waiting on a FIFO; "" when it cannot be read.
std::string Sum_Of(const std::string& path) {
    Fd_Guard file(Open_Regular_At(AT_FDCWD, path.c_str(), O_RDONLY));
    std::string hex;
    if (!file.Valid() || Sha256_File_Hex(file.Get(), hex) != 0) return "";
    return hex;
}

}  // namespace

const std::vector<Package_Path>& Package_Paths(Check_Context& ctx) {
    if (ctx.paths_walked) return ctx.paths;
    ctx.paths_walked = true;
    int fd = Open_Folder(ctx.settings.package);
    if (fd < 0) return ctx.paths;
    Fd_Guard package(fd);
    // A folder above the package that others may change makes nothing of
    // it root's alone: the whole package folder may be renamed away.
    bool above_sound = true;
    for (const Loose_Path& loose : Loose_Package_Paths(ctx.settings))
        if (loose.path.size() < ctx.settings.package.size()) above_sound = false;
    struct stat st;
    Walk(fd, "", above_sound && fstat(fd, &st) == 0 && Root_Alone(st), 0, ctx.paths);
    std::sort(ctx.paths.begin(), ctx.paths.end(),
              [](const Package_Path& a, const Package_Path& b) { return a.name < b.name; });
    return ctx.paths;
}

bool Only_Root_Changes(Check_Context& ctx, const std::string& name) {
    for (const Package_Path& path : Package_Paths(ctx))
        if (path.name == name) return path.root_alone && S_ISREG(path.st.st_mode);
    return false;
}

void Check_Files(Check_Context& ctx) {
    const std::string& package = ctx.settings.package;
    int fd = Open_Folder(package);
    if (fd >= 0) {
        Fd_Guard guard(fd);
        for (const std::string& name : Names_In(fd))
            if (!ctx.upgrading && Left_By_Upgrade(name))
                Problem(ctx, "an interrupted upgrade left " + package + "/" + name,
                        "rm -rf " + Shell_Quote(package + "/" + name) + " # then run the upgrade again");
        // The upgrades' lock: a regular file of one name, or none yet.
        const std::string lock = package + "/.upgrade.lock";
        struct stat st;
        if (fstatat(fd, ".upgrade.lock", &st, AT_SYMLINK_NOFOLLOW) == 0) {
            File_Kind kind = Kind_Of_Mode(st.st_mode);
            if (kind != File_Kind::File)
                Problem(ctx, lock + " is " + Kind_Words(kind) + ", not a regular file, so no upgrade can take its lock",
                        Removal_Command(kind, lock));
            else if (st.st_nlink > 1)
                Problem(ctx,
                        lock + " has " + std::to_string(st.st_nlink) +
                            " names (a hard link), so no upgrade can take its lock",
                        "rm " + Shell_Quote(lock));
        }
    }
    if (ctx.upgrading) return;
    if (!ctx.has_info) {
        Problem(ctx, "the package has no INFO, so check could not compare its files with what the package shipped",
                ctx.reinstall);
        return;
    }
    for (const auto& [name, sum] : ctx.info.sums) {
        // The user's settings and the release record are the install's own.
        if (name == "etc/orvane.conf" || name == kReleaseRecordName || Info_Path_Escapes(name)) continue;
        const std::string path = package + "/" + name;
        std::string have;
        if (name.compare(0, 4, "etc/") == 0) {
            // etc/ is the web group's: its files are read as the web
            // server's user, and only when they are regular files.
            File_Kind kind = Kind_Of(path);
            if (kind != File_Kind::File && kind != File_Kind::Missing) {
                Problem(ctx, name + " is " + Kind_Words(kind) + ", not the package's file",
                        Removal_Command(kind, path) + " && " + ctx.reinstall);
                continue;
            }
            if (ctx.web_ok) {
                Step_Result read = Probe(ctx, kSumMs, [&] {
                    std::string hex = Sum_Of(path);
                    if (hex.empty()) return 1;
                    Step_Value("sha256", hex);
                    return 0;
                });
                if (read.timed_out) {
                    Problem(ctx,
                            "reading " + name + " as the web server's user " + ctx.web.name + " did not end within " +
                                std::to_string(kSumMs / 1000) + " seconds, so check could not compare it with the package's INFO",
                            "# check the file system of " + package + "/etc");
                    continue;
                }
                if (read.Ok()) have = read.Value("sha256");
            }
        } else {
            have = Sum_Of(path);
        }
        if (have != sum) Problem(ctx, name + " is missing or differs from the package's INFO", ctx.reinstall);
    }
}

// Every name of the package outside etc/, and every folder above it up to
// /, that others than root may change (package_trust.h): each on a line of
// its own, as every action refuses to run anything of such a package.
void Check_Package_Modes(Check_Context& ctx) {
    const std::string conf = ctx.settings.package + "/conf";
    for (const Loose_Path& loose : Loose_Package_Paths(ctx.settings)) {
        // conf/'s mode has a line of its own (check/web_server.cpp).
        if (loose.path == conf && !loose.wrong_owner) continue;
        Problem(ctx, Quoted(loose.path) + " is " + Described(loose.path) + Acl_Words(loose.path) +
                         ", so others than root may change what the package runs",
                Loose_Path_Fix(loose));
    }
}
