#include "package_trust.h"

#include <unistd.h>

#include "check/check.h"
#include "fd_guard.h"
#include "folder_fd.h"
#include "say.h"

namespace {

enum { kDeepest = 64, kMostSaid = 20 };

bool Owner_Sound(const struct stat& st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

// A name of the package judged: a link's mode means nothing, its owner does.
void Judge(const std::string& path, const struct stat& st, std::vector<Loose_Path>& loose) {
    bool wrong_owner = !Owner_Sound(st);
    bool others_write = !S_ISLNK(st.st_mode) && (st.st_mode & 022) != 0;
    if (wrong_owner || others_write) loose.push_back({path, st, wrong_owner, others_write});
}

void Walk(int fd, const std::string& path, bool top, int depth, std::vector<Loose_Path>& loose) {
    std::vector<std::string> names;
    if (Folder_Names(fd, names) != 0) return;
    for (const std::string& name : names) {
        if (top && name == "etc") continue;
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        Judge(path + "/" + name, st, loose);
        if (!S_ISDIR(st.st_mode) || depth >= kDeepest) continue;
        int sub = Open_Folder_At(fd, name);
        if (sub < 0) continue;
        Fd_Guard guard(sub);
        Walk(sub, path + "/" + name, false, depth + 1, loose);
    }
}

}  // namespace

std::vector<Loose_Path> Loose_Package_Paths(const Admin_Settings& settings) {
    std::vector<Loose_Path> loose;
    const std::string& package = settings.package;
    // The folders above, from / down: one that others may write is
    // sound only when sticky, and then only for the name below it, which
    // is judged in its turn. The package's path is its real one (from
    // /proc/self/exe, links resolved), so these are the real folders,
    // whatever link the init script was called through.
    for (size_t at = 0; at != std::string::npos && at < package.size();) {
        std::string folder = at == 0 ? "/" : package.substr(0, at);
        struct stat st;
        if (lstat(folder.c_str(), &st) == 0) {
            bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0;
            bool wrong_owner = !Owner_Sound(st), others_write = (st.st_mode & 022) != 0 && !sticky;
            if (wrong_owner || others_write) loose.push_back({folder, st, wrong_owner, others_write});
        }
        at = package.find('/', at + 1);
    }
    struct stat st;
    if (lstat(package.c_str(), &st) == 0) Judge(package, st, loose);
    int fd = Open_Folder(package);
    if (fd < 0) return loose;
    Fd_Guard guard(fd);
    Walk(fd, package, true, 0, loose);
    return loose;
}

std::string Loose_Path_Fix(const Loose_Path& loose) {
    std::string fix;
    // A link's own owner (chown -h): a plain chown would follow it.
    if (loose.wrong_owner) fix = (S_ISLNK(loose.st.st_mode) ? "chown -h root " : "chown root ") + Shell_Quote(loose.path);
    if (loose.others_write) fix += (fix.empty() ? "" : " && ") + std::string("chmod go-w ") + Shell_Quote(loose.path);
    return fix + " # then unpack the package's archive again (tar xzf ARCHIVE -C /): a file of it may have been replaced";
}

void Refuse_Loose_Package(const Admin_Settings& settings, const std::string& action, int status) {
    std::vector<Loose_Path> loose = Loose_Package_Paths(settings);
    if (loose.empty()) return;
    size_t said = 0;
    for (const Loose_Path& path : loose) {
        if (said++ == kMostSaid) break;
        Say_To_Stderr(Quoted(path.path) + " is " + Described(path.path) + ", so others than root may change what the package runs, and " +
            action + " runs nothing of it; fix: " + Loose_Path_Fix(path));
    }
    if (loose.size() > kMostSaid)
        Say_To_Stderr("and " + std::to_string(loose.size() - kMostSaid) + " more names of the package that others than root may change");
    throw Action_Failed{status};
}
