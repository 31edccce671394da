// The stage inside the package, so that every file lies on the package's
// file system and a rename puts it into place; removed with all it holds
// when the guard ends. While it stands, a failure whose cause is the
// stage removed under the upgrade (by another command) says so, not what
// the missing files would seem to blame.
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "remove_tree.h"
#include "say.h"
#include "upgrade.h"

namespace {

// The stage watched, and what the upgrade made in it so far.
std::string watched;
struct stat watched_st;
std::vector<std::string> parts;
bool renaming = false;

bool Gone(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) != 0;
}

std::string Stage_Removed_Cause() {
    struct stat st;
    bool gone = lstat(watched.c_str(), &st) != 0 || st.st_ino != watched_st.st_ino || st.st_dev != watched_st.st_dev;
    for (const std::string& part : parts) gone = gone || Gone(part);
    if (!gone) return "";
    return "the upgrade's unpacked archive " + watched + " was removed while the upgrade ran, by another command, " +
           (renaming ? "after some of the new files were in place; run the upgrade again to put the rest in place"
                     : "so the upgrade stopped" + std::string(kUnchanged) + "; run the upgrade again");
}

}  // namespace

Stage_Guard::Stage_Guard(const std::string& package) {
    std::string path = package + "/.upgrade-XXXXXX";
    if (!mkdtemp(path.data())) Fail("cannot make a folder for the upgrade in " + package);
    path_ = path;
    if (lstat(path_.c_str(), &watched_st) == 0) {
        watched = path_;
        parts.clear();
        renaming = false;
        Set_Fail_Cause(Stage_Removed_Cause);
    }
}

Stage_Guard::~Stage_Guard() {
    Set_Fail_Cause(nullptr);
    Remove_Inside(path_);
    rmdir(path_.c_str());
}

void Stage_Holds(const std::string& path) { parts.push_back(path); }

void Stage_Renames_Begin() { renaming = true; }
