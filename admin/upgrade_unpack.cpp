// The stage inside the package, so that every file lies on the package's
// file system and a rename puts it into place; the archive unpacked there
// by tar as root, in a child apart from root's descriptors and environment.
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "remove_tree.h"
#include "say.h"
#include "upgrade.h"
#include "web_step.h"

namespace {

enum { kUnpackMs = 300000 };

}  // namespace

Stage_Guard::Stage_Guard(const std::string& package) {
    std::string path = package + "/.upgrade-XXXXXX";
    if (!mkdtemp(path.data())) Fail("cannot make a folder for the upgrade in " + package);
    path_ = path;
}

Stage_Guard::~Stage_Guard() {
    Remove_Inside(path_);
    rmdir(path_.c_str());
}

void Unpack_Archive(const Upgrade_Job& job) {
    if (mkdir(job.unpacked.c_str(), 0700) != 0) Fail("cannot make a folder for the upgrade in " + job.package);
    // Only what busybox's tar has too; the step's PATH finds it and gzip.
    Step_Result ran = Run_Step_As_Self(kUnpackMs, [&] {
        execlp("tar", "tar", "-x", "-z", "-f", job.copy.c_str(), "-C", job.unpacked.c_str(), static_cast<char*>(nullptr));
        perror("tar");
        return 127;
    });
    if (!ran.output.empty()) fputs(ran.output.c_str(), stderr);
    if (ran.timed_out) Say("tar did not end within " + std::to_string(kUnpackMs / 1000) + " s, so it was killed");
    if (!ran.Ok()) Fail("cannot unpack " + job.archive);
}
