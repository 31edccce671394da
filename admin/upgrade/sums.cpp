// The unpacked files against the archive's INFO: it names no path outside
// the package, every file it holds (but etc/'s), and each file's SHA-256.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <unistd.h>

#include "fd_guard.h"
#include "folder_fd.h"
#include "info_file.h"
#include "join_words.h"
#include "open_regular.h"
#include "say.h"
#include "sha256.h"
#include "upgrade.h"

namespace {

// "PATH differs" for a file whose digest is not the one INFO names, "PATH
// is missing" or "PATH cannot be read (WHY)"; "" when it matches.
std::string Sum_Failure(int fresh_fd, const std::string& path, const std::string& want) {
    int opened = path.empty() ? -ENOENT : Open_Regular_At(fresh_fd, path.c_str(), O_RDONLY);
    if (opened == -ENOENT) return path + " is missing";
    if (opened < 0) return path + " cannot be read (" + Open_Regular_Reason(opened) + ")";
    Fd_Guard file(opened);
    std::string have;
    if (int rc = Sha256_File_Hex(file.Get(), have); rc != 0)
        return path + " cannot be read (" + strerror(-rc) + ")";
    return have == want ? "" : path + " differs";
}


}  // namespace

void Check_Against_Info(const Upgrade_Job& job) {
    if (!job.has_info) {
        // Its version cannot be compared: it may be an older one.
        if (!job.downgrade) {
            Info_File installed;
            std::string version = Read_Info(job.package + "/INFO", installed) ? installed.Value("version") : "";
            Fail(job.archive + " has no INFO, so its version cannot be compared with the installed " +
                 (version.empty() ? "package's" : version) + kUnchanged + " (upgrade --downgrade ARCHIVE installs it)");
        }
        Say_To_Stderr(job.archive + " has no INFO, so its files are installed unchecked");
        return;
    }
    Info_File info;
    if (!Read_Info(job.fresh + "/INFO", info)) Fail("cannot read " + job.archive + "'s INFO");
    std::set<std::string> listed;
    for (const auto& sum : info.sums) {
        if (Info_Path_Escapes(sum.first)) Fail(job.archive + "'s INFO names a path outside the package");
        if (sum.first.compare(0, 4, "etc/") != 0) listed.insert(sum.first);
    }
    std::vector<std::string> unlisted;
    for (const std::string& name : job.files)
        if (!listed.count(name)) unlisted.push_back(name);
    if (!unlisted.empty())
        Fail(job.archive + " holds files that its INFO does not name: " + Join_Words(unlisted) + kUnchanged);
    int fd = Open_Folder(job.fresh);
    if (fd < 0) Fail("cannot read the unpacked archive");
    Fd_Guard fresh(fd);
    std::vector<std::string> bad;
    for (const auto& sum : info.sums)
        if (std::string failure = Sum_Failure(fresh.Get(), sum.first, sum.second); !failure.empty()) bad.push_back(failure);
    if (!bad.empty())
        Fail(job.archive + "'s files are not the ones its INFO names, so the archive is damaged or not a release of the "
             "package: " + Join_Words(bad, ", ") + kUnchanged);
}
