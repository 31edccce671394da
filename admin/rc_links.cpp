#include "rc_links.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

#include "fd_guard.h"
#include "folder_fd.h"

namespace {

// The names in folder (root's /etc and its rc folders, followed as opendir
// would), sorted; none when it cannot be read.
std::vector<std::string> Names_In(const std::string& folder) {
    Fd_Guard fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return ::Names_In(fd.Get());
}

std::string Real_Path(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

}  // namespace

std::vector<std::string> Rc_Links_To(const std::string& script) {
    std::vector<std::string> links;
    const std::string target = Real_Path(script);
    if (target.empty()) return links;
    std::vector<std::string> folders = {"/etc/init.d"};
    // /etc/rc.d, /etc/rc3.d and the like, and the runlevels' folders that
    // some systems keep inside /etc/rc.d (/etc/rc.d/rc3.d).
    for (const char* top : {"/etc", "/etc/rc.d"})
        for (const std::string& name : Names_In(top))
            if (name.size() >= 4 && name.compare(0, 2, "rc") == 0 && name.compare(name.size() - 2, 2, ".d") == 0)
                folders.push_back(std::string(top) + "/" + name);
    folders.push_back("/usr/local/etc/rc.d");
    for (const std::string& folder : folders) {
        for (const std::string& name : Names_In(folder)) {
            std::string path = folder + "/" + name;
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && Real_Path(path) == target) links.push_back(path);
        }
    }
    return links;
}
