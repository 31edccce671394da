// The unpacked files renamed into place, in the package's own folders
// (root's), each opened without following a link: a rename works within
// one file system only, and each file renamed over the old one lets a
// request see the old file or the new one, never a part.
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"
#include "file_kind.h"
#include "folder_fd.h"
#include "path_parts.h"
#include "say.h"
#include "upgrade.h"

namespace {

[[noreturn]] void Fail_Stopped_Part_Way() { Fail("the upgrade stopped part way; run it again"); }

// The folder of name (a path relative to the folder open on top),
// entered one folder at a time; with make, a missing one is made root's
// 0755. A descriptor, or the action stops after saying which is not a
// folder.
Fd_Guard Open_Folder_Of(int top, const std::string& top_path, const std::string& name, bool make) {
    Fd_Guard folder(dup(top));
    std::string path = top_path;
    for (size_t start = 0, slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1) {
        std::string part = name.substr(start, slash - start);
        path += "/" + part;
        int fd = Open_Folder_At(folder.Get(), part);
        if (fd == -ENOENT && make) {
            if (mkdirat(folder.Get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
                Say_To_Stderr("cannot make " + path + " (" + strerror(errno) + ")");
                Fail_Stopped_Part_Way();
            }
            fd = Open_Folder_At(folder.Get(), part);
            if (fd >= 0 && Set_Folder_Access(fd, geteuid() == 0 ? 0 : uid_t(-1), geteuid() == 0 ? 0 : getegid(), 0755) != 0) {
                close(fd);
                Say_To_Stderr("cannot give " + path + " to root, mode 0755");
                Fail_Stopped_Part_Way();
            }
        }
        if (fd < 0) {
            Say_To_Stderr(path + " is " + Kind_Words(Kind_Of(path)) + ", not a folder");
            Fail_Stopped_Part_Way();
        }
        folder.Reset(fd);
    }
    return folder;
}

}  // namespace

void Refuse_Other_File_Systems(const Upgrade_Job& job) {
    struct stat stage;
    if (stat(job.stage.c_str(), &stage) != 0) Fail("cannot read the unpacked archive");
    for (const std::string& name : job.files) {
        std::string folder = Folder_Of(job.package + "/" + name);
        struct stat st;
        if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev != stage.st_dev)
            Fail(folder + " is on another file system than " + job.package + ", so its files cannot be renamed into place" +
                 kUnchanged);
    }
}

void Install_Files(const Upgrade_Job& job) {
    // Libraries before the programs that link them, INFO last.
    std::vector<std::string> order;
    for (const std::string& name : job.files)
        if (name.compare(0, 4, "lib/") == 0) order.push_back(name);
    for (const std::string& name : job.files)
        if (name.compare(0, 4, "lib/") != 0) order.push_back(name);
    if (job.has_info) order.push_back("INFO");
    int package_fd = Open_Folder(job.package), fresh_fd = Open_Folder(job.fresh), stage_fd = Open_Folder(job.stage);
    Fd_Guard package(package_fd), fresh(fresh_fd), stage(stage_fd);
    if (package_fd < 0 || fresh_fd < 0 || stage_fd < 0) Fail_Stopped_Part_Way();
    int replaced = 0;
    // An INFO of the package before it would name files that are no
    // longer the package's.
    if (!job.has_info && unlinkat(package.Get(), "INFO", 0) != 0 && errno != ENOENT)
        Say_To_Stderr("cannot remove " + job.package + "/INFO (" + strerror(errno) + ")");
    Stage_Renames_Begin();
    for (const std::string& name : order) {
        Fd_Guard to = Open_Folder_Of(package.Get(), job.package, name, true);
        Fd_Guard from = Open_Folder_Of(fresh.Get(), job.fresh, name, false);
        std::string base = Base_Of(name);
        // A folder where a file goes (root's, as the package is) moves
        // into the stage, which goes with all it holds.
        if (Kind_At(to.Get(), base) == File_Kind::Folder) {
            std::string aside = "replaced-" + std::to_string(++replaced);
            if (renameat(to.Get(), base.c_str(), stage.Get(), aside.c_str()) != 0) {
                Say_To_Stderr(job.package + "/" + name + " is a folder, which cannot be moved aside (" + strerror(errno) + ")");
                Fail_Stopped_Part_Way();
            }
        }
        if (renameat(from.Get(), base.c_str(), to.Get(), base.c_str()) != 0) {
            Say_To_Stderr("cannot rename " + job.fresh + "/" + name + " to " + job.package + "/" + name + " (" + strerror(errno) + ")");
            Fail_Stopped_Part_Way();
        }
    }
}
