// The trusted keys that an upgrade checks the archive's signature with:
// the installed package's conf/trusted-keys when it is the file that the
// installed INFO names. When it is not (missing, changed, not a file), the
// archive's own conf/trusted-keys is taken, read from root's copy of the
// archive without unpacking anything, but only when its SHA-256 is the
// one the installed INFO names: INFO is root's, so the keys are still the
// ones the installed package shipped, and no one but root brings a key in.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "fd_guard.h"
#include "folder_fd.h"
#include "info_file.h"
#include "say.h"
#include "sha256.h"
#include "upgrade.h"
#include "web_step.h"
#include <vector>

namespace {

enum { kTarMs = 120000, kMostKeyBytes = 1 << 20 };

const char kKeysName[] = "conf/trusted-keys";

// tar, found on the step's PATH as the unpack finds it.
int Exec_Tar(std::vector<std::string> args) {
    args.insert(args.begin(), "tar");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp("tar", argv.data());
    perror("tar");
    return 127;
}

// The installed INFO's digest of the keys file, or "".
std::string Pinned_Digest(const std::string& package) {
    Info_File info;
    if (!Read_Info(package + "/INFO", info)) return "";
    for (const auto& [name, sum] : info.sums)
        if (name == kKeysName) return sum;
    return "";
}

// The archive's member that is the package's keys file, as tar lists it
// ("./usr/…", "usr/…"), or "".
std::string Keys_Member(const Upgrade_Job& job) {
    Step_Result listed = Run_Step_As_Self(kTarMs, [&] { return Exec_Tar({"-t", "-z", "-f", job.copy}); });
    if (!listed.Ok()) return "";
    const std::string want = job.package.substr(1) + "/" + kKeysName;
    size_t at = 0;
    for (size_t end; (end = listed.output.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string member = listed.output.substr(at, end - at), bare = member;
        while (bare.compare(0, 2, "./") == 0) bare.erase(0, 2);
        while (!bare.empty() && bare[0] == '/') bare.erase(0, 1);
        if (bare == want) return member;
    }
    return "";
}

// The archive's keys file written to STAGE/trusted-keys (root's 0600);
// its text, or "" when the archive holds none.
std::string Archive_Keys(const Upgrade_Job& job, const std::string& to) {
    std::string member = Keys_Member(job);
    if (member.empty()) return "";
    Step_Result ran = Run_Step_As_Self(kTarMs, [&] {
        int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0) return 126;
        return Exec_Tar({"-x", "-z", "-O", "-f", job.copy, member});
    });
    std::string text;
    if (!ran.Ok() || Read_Root_File(to, text, kMostKeyBytes) != 0) return "";
    return text;
}

}  // namespace

bool Installed_Keys_Hold(const Upgrade_Job& job) {
    std::string pinned = Pinned_Digest(job.package), text;
    return pinned.empty() ||
           (Read_Root_File(job.package + "/" + kKeysName, text, kMostKeyBytes) == 0 && Sha256_Hex(text) == pinned);
}

std::string Keys_To_Check_With(const Upgrade_Job& job) {
    const std::string installed = job.package + "/" + kKeysName;
    std::string pinned = Pinned_Digest(job.package), text;
    if (pinned.empty()) return installed;
    if (Read_Root_File(installed, text, kMostKeyBytes) == 0 && Sha256_Hex(text) == pinned) return installed;
    const std::string copy = job.stage + "/trusted-keys";
    std::string theirs = Archive_Keys(job, copy);
    if (theirs.empty() || Sha256_Hex(theirs) != pinned) {
        Info_File info;
        std::string version = Read_Info(job.package + "/INFO", info) ? info.Value("version") : "";
        Fail(installed + " is missing or differs from the installed package's INFO, and " + job.archive +
             " does not hold the trusted keys that INFO names, so its signature cannot be checked" + kUnchanged +
             "; fix: upgrade with the archive of the installed version" + (version.empty() ? "" : " " + version) +
             ", which mends the keys file");
    }
    Say_To_Stderr(installed + " is missing or differs from the installed package's INFO: the signature is checked with the keys "
        "that INFO names, from " + job.archive + ", which the upgrade puts back");
    return copy;
}
