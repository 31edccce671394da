// The archive unpacked into the stage by tar as root, in a child apart from
// root's descriptors and environment.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "say.h"
#include "upgrade.h"
#include "web_step.h"

namespace {

enum { kUnpackMs = 300000 };

}  // namespace

void Unpack_Archive(const Upgrade_Job& job) {
    if (mkdir(job.unpacked.c_str(), 0700) != 0) Fail("cannot make a folder for the upgrade in " + job.package);
    Stage_Holds(job.unpacked);
    // Only what busybox's tar has too; the step's PATH finds it and gzip.
    Step_Result ran = Run_Step_As_Self(kUnpackMs, [&] {
        execlp("tar", "tar", "-x", "-z", "-f", job.copy.c_str(), "-C", job.unpacked.c_str(), static_cast<char*>(nullptr));
        perror("tar");
        return 127;
    });
    // tar's words, which name what the archive holds, one quoted line each.
    for (size_t at = 0; at < ran.output.size();) {
        size_t end = ran.output.find('\n', at);
        if (end == std::string::npos) end = ran.output.size();
        fprintf(stderr, "  %s\n", Quoted(ran.output.substr(at, end - at)).c_str());
        at = end + 1;
    }
    if (ran.timed_out) Say_To_Stderr("tar did not end within " + std::to_string(kUnpackMs / 1000) + " s, so it was killed");
    if (!ran.Ok()) {
        // tar says so in the C library's words; a full file system is the
        // owner's to mend, not the archive's fault.
        struct statvfs fs;
        bool full = ran.output.find(strerror(ENOSPC)) != std::string::npos ||
                    ran.output.find(strerror(EDQUOT)) != std::string::npos ||
                    (statvfs(job.stage.c_str(), &fs) == 0 && (fs.f_bavail == 0 || fs.f_favail == 0));
        if (full)
            Fail("cannot unpack " + job.archive + ": the file system of " + job.package + " is full" + kUnchanged +
                 "; fix: df -h " + Shell_Quote(job.package) + " # then free space on that file system");
        Fail("cannot unpack " + job.archive);
    }
}
