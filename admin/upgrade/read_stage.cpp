// What the archive unpacked, walked through descriptors without following
// anything: a folder is entered by an O_NOFOLLOW open, a file opened
// without following or waiting, and anything but a folder or a regular
// file of one name (a link the archive made, a FIFO, a device) is
// refused. Each becomes root's, folders 0755 whatever the umask, files
// their mode without others' write.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"
#include "file_kind.h"
#include "folder_fd.h"
#include "open_regular.h"
#include "say.h"
#include "upgrade.h"

namespace {

struct Walk {
    const Upgrade_Job& job;
    std::vector<std::string> files;     // every regular file, relative to the folder unpacked into
    std::vector<std::string> packages;  // the folders holding init/orvane.sh, relative to it ("" for itself)
};

std::string Joined(const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; }

void Refuse(const Walk& walk, const std::string& what) {
    Fail(walk.job.archive + " holds " + what + "; an upgrade installs regular files and folders only" + kUnchanged);
}

void Own(int fd, mode_t mode) {
    if (geteuid() == 0 && fchown(fd, 0, 0) != 0) Fail("cannot give the unpacked files to root");
    if (fchmod(fd, mode) != 0) Fail("cannot set the unpacked files' modes");
}

// The folder that tar unpacked into stays root's alone (0700).
void Walk_Folder(Walk& walk, int dir_fd, const std::string& folder) {
    Own(dir_fd, folder.empty() ? 0700 : 0755);
    std::vector<std::string> names;  // sorted: the first refusal is the same one each time
    if (Folder_Names(dir_fd, names) != 0) Fail("cannot read the unpacked archive");
    for (const std::string& name : names) {
        std::string path = Joined(folder, name);
        struct stat st;
        if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) Fail("cannot read the unpacked archive");
        File_Kind kind = Kind_Of_Mode(st.st_mode);
        if (kind == File_Kind::Folder) {
            int sub = Open_Folder_At(dir_fd, name);
            if (sub < 0) Fail("cannot read the unpacked archive");
            Fd_Guard guard(sub);
            Walk_Folder(walk, sub, path);
        } else if (kind == File_Kind::File) {
            if (st.st_nlink > 1) Refuse(walk, path + ", a file of " + std::to_string(st.st_nlink) + " names (a hard link)");
            int opened = Open_Regular_At(dir_fd, name.c_str(), O_RDONLY);
            if (opened < 0) Refuse(walk, path + ", " + Open_Regular_Reason(opened));
            Fd_Guard file(opened);
            Own(file.Get(), st.st_mode & 0755);
            walk.files.push_back(path);
            size_t slash = folder.rfind('/');
            if (name == "orvane.sh" && folder.substr(slash == std::string::npos ? 0 : slash + 1) == "init")
                walk.packages.push_back(slash == std::string::npos ? "" : folder.substr(0, slash));
        } else {
            Refuse(walk, path + ", " + Kind_Words(kind));
        }
    }
}

}  // namespace

void Read_Stage(Upgrade_Job& job) {
    Walk walk{job, {}, {}};
    int fd = Open_Folder(job.unpacked);
    if (fd < 0) Fail("cannot read the unpacked archive");
    Fd_Guard unpacked(fd);
    Walk_Folder(walk, unpacked.Get(), "");
    if (walk.packages.size() != 1) Fail(job.archive + " is not an orvane package");
    const std::string& root = walk.packages[0];
    // The archive's own paths name the folder it was built for, which its
    // snippet and the client's settings name too: another folder's
    // package would serve nothing here. One with no folder in its paths
    // tells nothing.
    if (!root.empty()) {
        char real[PATH_MAX];
        std::string built = "/" + root;
        if (built != job.package && !(realpath(built.c_str(), real) && job.package == real))
            Fail(job.archive + " holds the package for " + built + ", not for the installed " + job.package + kUnchanged +
                 " (install the package built for " + job.package + ")");
    }
    job.fresh = root.empty() ? job.unpacked : job.unpacked + "/" + root;
    std::string prefix = root.empty() ? "" : root + "/";
    // Nothing is renamed into etc/, the web group's: the user's settings
    // stay, and the defaults live in conf/.
    for (const std::string& path : walk.files) {
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        std::string name = path.substr(prefix.size());
        // The release record is the install's own: upgrade writes it.
        if (name == "INFO") job.has_info = true;
        else if (name.compare(0, 4, "etc/") != 0 && name != kReleaseRecordName) job.files.push_back(name);
    }
    std::sort(job.files.begin(), job.files.end());
}
