// The stage inside the package, so that every file lies on the package's
// file system and a rename puts it into place; removed with all it holds
// when the guard ends.
#include <cstdlib>
#include <unistd.h>

#include "remove_tree.h"
#include "say.h"
#include "upgrade.h"

Stage_Guard::Stage_Guard(const std::string& package) {
    std::string path = package + "/.upgrade-XXXXXX";
    if (!mkdtemp(path.data())) Fail("cannot make a folder for the upgrade in " + package);
    path_ = path;
}

Stage_Guard::~Stage_Guard() {
    Remove_Inside(path_);
    rmdir(path_.c_str());
}
