// Refuses, changing nothing, a package that would break the install:
// another architecture than the installed package's or one this machine
// does not run, a lower version (without --downgrade), or programs that
// the loader cannot load here.
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#include "elf_header.h"
#include "file_kind.h"
#include "info_file.h"
#include "join_words.h"
#include "loader_probe.h"
#include "say.h"
#include "upgrade.h"
#include "version_order.h"
#include "web_step.h"

namespace {

enum { kServiceRunMs = 10000 };

const char* const kPrograms[] = {"web/cgi-bin/orvane", "bin/orvaneservice"};

// The installed architecture: INFO's (each of its words) and its
// program's, each known one once, in order. Where the two disagree (a
// broken install), a package of either mends it.
std::vector<std::string> Installed_Arches(const std::string& package) {
    std::vector<std::string> arches;
    Info_File info;
    if (Kind_Of(package + "/INFO") == File_Kind::File && Read_Info(package + "/INFO", info)) {
        std::istringstream words(info.Value("arch"));
        for (std::string word; words >> word;) arches.push_back(word);
    }
    arches.push_back(Elf_Arch(package + "/web/cgi-bin/orvane"));
    arches.erase(std::remove_if(arches.begin(), arches.end(), [](const std::string& a) { return !Known_Arch(a); }),
                 arches.end());
    std::sort(arches.begin(), arches.end());
    arches.erase(std::unique(arches.begin(), arches.end()), arches.end());
    return arches;
}

void Refuse_Other_Arch(const Upgrade_Job& job, const std::vector<std::string>& old_arches, const std::string& new_arch) {
    if (old_arches.empty() || std::find(old_arches.begin(), old_arches.end(), new_arch) != old_arches.end()) return;
    // The first two joined by "and", any others after them by a blank.
    std::string named = old_arches[0];
    for (size_t i = 1; i < old_arches.size(); ++i) named += (i == 1 ? " and " : " ") + old_arches[i];
    Fail(job.archive + " is built for " + new_arch + ", the installed package for " + named + kUnchanged + " (install the " +
         old_arches[0] + " package)");
}

std::string Info_Value(const std::string& path, const char* key) {
    Info_File info;
    if (Kind_Of(path) != File_Kind::File || !Read_Info(path, info)) return "";
    return info.Value(key);
}

// "version `V' not found", as the loader says it, without what required it.
std::string Version_Words(const std::string& line) {
    size_t end = line.rfind(" not found");
    return end == std::string::npos ? line : line.substr(0, end + 10);
}


// The loader, asked the way the web server's CGI and root's init script
// will ask it: with this environment's library path.
void Refuse_Unloadable(const Upgrade_Job& job) {
    const char* library_path = getenv("LD_LIBRARY_PATH");
    for (const char* program : kPrograms) {
        Loader_Verdict verdict = Probe_Loader(job.fresh + "/" + program, nullptr, library_path ? library_path : "");
        std::string head = job.archive + "'s " + program + " does not load here";
        if (!verdict.missing.empty()) Fail(head + ": the loader finds no " + Join_Words(verdict.missing) + kUnchanged);
        if (!verdict.versions.empty()) {
            std::vector<std::string> words;
            for (const std::string& line : verdict.versions) words.push_back(Version_Words(line));
            Fail(head + ": " + Join_Words(words) + kUnchanged);
        }
        if (verdict.timed_out) Fail(head + " (the loader did not answer within 10 s)" + kUnchanged);
        if (!verdict.loads) Fail(head + " (" + verdict.message + ")" + kUnchanged);
    }
}

// This machine runs the new programs: orvaneservice without a command word
// prints its usage and calls nothing, so running it proves that the
// kernel takes the architecture, natively or through an emulator that the
// NAS has (uname alone would refuse the latter).
void Refuse_Foreign_Machine(const Upgrade_Job& job, const std::string& new_arch) {
    const char* library_path = getenv("LD_LIBRARY_PATH");
    std::vector<std::string> env;
    if (library_path) env.push_back(std::string("LD_LIBRARY_PATH=") + library_path);
    const std::string service = job.fresh + "/bin/orvaneservice";
    Step_Result ran = Run_Step_As_Self(
        kServiceRunMs,
        [&] {
            // Its usage goes nowhere; only what went wrong is read.
            int null_fd = open("/dev/null", O_WRONLY);
            if (null_fd < 0 || dup2(null_fd, 1) < 0) return 126;
            return Exec_In_Step({service});
        },
        env);
    if (ran.Ok()) return;
    struct utsname machine;
    std::string name = uname(&machine) == 0 ? machine.machine : "unknown";
    std::string first = ran.output.substr(0, ran.output.find('\n'));
    if (ran.timed_out) first = "it did not end within " + std::to_string(kServiceRunMs / 1000) + " s";
    Fail(job.archive + " is built for " + new_arch + ", but this machine (" + name + ") does not run its programs" +
         (first.empty() ? "" : " (" + first + ")") + kUnchanged);
}

}  // namespace

void Refuse_Unfit(const Upgrade_Job& job) {
    std::vector<std::string> old_arches = Installed_Arches(job.package);
    std::string new_arch = job.has_info ? Info_Value(job.fresh + "/INFO", "arch") : "";
    if (!new_arch.empty()) Refuse_Other_Arch(job, old_arches, new_arch);
    for (const char* program : kPrograms) {
        std::string path = job.fresh + "/" + program;
        if (Kind_Of(path) != File_Kind::File) Fail(job.archive + " holds no " + program + kUnchanged);
        std::string built = Elf_Arch(path);
        if (built == "none") Fail(job.archive + "'s " + program + " is not an ELF program" + kUnchanged);
        if (!Known_Arch(built))
            Fail(job.archive + "'s " + program + " is not a program for i386, x86_64, aarch64 or armhf (" + built + ")" +
                 kUnchanged);
        if (new_arch.empty()) new_arch = built;
        if (built != new_arch)
            Fail(job.archive + "'s " + program + " is built for " + built + ", but its package for " + new_arch + kUnchanged);
    }
    Refuse_Other_Arch(job, old_arches, new_arch);
    if (job.has_info && Kind_Of(job.package + "/INFO") == File_Kind::File) {
        std::string old_version = Info_Value(job.package + "/INFO", "version");
        std::string new_version = Info_Value(job.fresh + "/INFO", "version");
        if (!old_version.empty() && !new_version.empty() && Version_Below(new_version, old_version) && !job.downgrade)
            Fail(job.archive + " holds version " + new_version + ", lower than the installed " + old_version + kUnchanged +
                 " (upgrade --downgrade ARCHIVE installs it)");
    }
    Refuse_Unloadable(job);
    Refuse_Foreign_Machine(job, new_arch);
}
