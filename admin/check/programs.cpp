// The package's programs: each is an ELF program of the package's
// architecture that may be run; the loader's verdict on every ELF file of
// the package; and the C library that the package needs.
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "check.h"
#include "elf_header.h"
#include "fd_guard.h"
#include "file_kind.h"
#include "join_words.h"
#include "loader_probe.h"
#include "open_regular.h"
#include "platform_contract.h"
#include "say.h"
#include "version_order.h"

namespace {

enum { kLoaderMs = 10000, kRunMs = 5000 };

// The architectures whose programs this machine runs natively.
std::vector<std::string> Machine_Arches() {
    utsname name;
    std::string machine = uname(&name) == 0 ? name.machine : "";
    if (machine == "x86_64") return {"x86_64", "i386"};
    if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0) return {"i386"};
    if (machine == "aarch64" || machine == "arm64") return {"aarch64", "armhf"};
    if (machine.compare(0, 5, "armv7") == 0 || machine == "armv8l" || machine == "armhf") return {"armhf"};
    return {machine};
}

// Whether the program runs here: orvaneservice without a command word
// prints its usage and calls nothing.
bool Runs_Here(const std::string& program) {
    return Run_Step_As_Self(kRunMs, [&] { return Exec_In_Step({program}); }).Ok();
}

std::string Program_Role(const std::string& name) {
    return name.compare(0, 4, "web/") == 0 ? "every request gets an HTTP error from the web server"
                                           : "init/orvane.sh cannot start or stop the client";
}

// The first bytes of a file of the package (never waiting on a FIFO).
std::string Head_Of(const std::string& path, size_t size) {
    Fd_Guard file(Open_Regular_At(AT_FDCWD, path.c_str(), O_RDONLY));
    std::string head(size, '\0');
    ssize_t n = file.Valid() ? read(file.Get(), head.data(), size) : 0;
    head.resize(n > 0 ? size_t(n) : 0);
    return head;
}

// Text as the C locale's grep sees it: printable characters and spaces.
bool Looks_Like_Text(const std::string& head) {
    return std::all_of(head.begin(), head.end(), [](char c) {
        unsigned char u = (unsigned char)c;
        return (u >= 0x20 && u < 0x7f) || (u >= '\t' && u <= '\r');
    });
}


// A platform library is the platform's to mend; anything else (a file of
// the package broken or missing) is mended by reinstalling the package.
std::string Library_Fix(const Check_Context& ctx, const std::string& said) {
    std::string libraries = ctx.has_info ? ctx.info.Value("platform_libraries") : kPlatformLibraries;
    size_t at = 0;
    while (at < libraries.size()) {
        size_t end = libraries.find(' ', at);
        if (end == std::string::npos) end = libraries.size();
        std::string library = libraries.substr(at, end - at);
        at = end + 1;
        if (!library.empty() && said.find(library) != std::string::npos)
            return "# the NAS platform provides it: repair the platform, and give the web server and this shell its "
                   "library path (LD_LIBRARY_PATH)";
    }
    return ctx.reinstall;
}

}  // namespace

void Check_Programs(Check_Context& ctx) {
    const std::string& package = ctx.settings.package;
    std::vector<std::string> arches;
    std::string whose;
    if (ctx.has_info && !ctx.info.Value("arch").empty()) {
        arches = {ctx.info.Value("arch")};
        whose = "the package's INFO names";
    } else {
        arches = Machine_Arches();
        whose = "this machine runs";
        // A program that this machine runs all the same, through an
        // emulator that the NAS has; run as root only when no one else may
        // change it.
        std::string service = package + "/bin/orvaneservice";
        std::string ran = Elf_Arch(service);
        if (Known_Arch(ran) && std::find(arches.begin(), arches.end(), ran) == arches.end() &&
            Only_Root_Changes(ctx, "bin/orvaneservice") && Runs_Here(service))
            arches.push_back(ran);
    }
    for (const std::string name : {"web/cgi-bin/orvane", "bin/orvaneservice"}) {
        const std::string file = package + "/" + name;
        struct stat st;
        File_Kind kind = lstat(file.c_str(), &st) == 0 ? Kind_Of_Mode(st.st_mode) : File_Kind::Missing;
        if (kind == File_Kind::Missing) {
            Problem(ctx, name + " is missing, so " + Program_Role(name), ctx.reinstall);
            continue;
        }
        if (kind != File_Kind::File) {
            Problem(ctx, name + " is " + Kind_Words(kind) + ", not a program, so " + Program_Role(name),
                    Removal_Command(kind, file) + " && " + ctx.reinstall);
            continue;
        }
        std::string arch = Elf_Arch(file);
        if (arch == "none") {
            std::string head = Head_Of(file, 512);
            std::string what = st.st_size == 0 ? "an empty file, not a program"
                               : Looks_Like_Text(head) ? "a text file, not a program"
                                                       : "not a program for any NAS";
            Problem(ctx, name + " is " + what + ", so " + Program_Role(name), ctx.reinstall);
        } else if (std::find(arches.begin(), arches.end(), arch) == arches.end()) {
            Problem(ctx, name + " is built for " + arch + ", not for " + Join_Words(arches, " or ") + " (" + whose + "), so " +
                             Program_Role(name),
                    ctx.reinstall);
        } else if ((st.st_mode & 0111) == 0) {
            char mode[8];
            snprintf(mode, sizeof mode, "%o", unsigned(st.st_mode & 07777));
            Problem(ctx, name + " may not be run (mode " + mode + "), so " + Program_Role(name),
                    "chmod 0755 " + Shell_Quote(file));
        }
    }
}

// What the web server runs (web/) is asked as the web server's user, the
// rest as root, each with root's library path, which the web server gives
// the CGI too.
void Check_Loader(Check_Context& ctx) {
    const char* library_path = getenv("LD_LIBRARY_PATH");
    for (const Package_Path& path : Package_Paths(ctx)) {
        if (!S_ISREG(path.st.st_mode)) continue;
        const std::string file = ctx.settings.package + "/" + path.name;
        if (Head_Of(file, 4) != "\177ELF") continue;
        // A file that others than root may change, or replace, could name
        // a loader of theirs: it is never run as root.
        bool as_web = ctx.web_ok && (path.name.compare(0, 4, "web/") == 0 || !path.root_alone);
        if (!as_web && !path.root_alone) continue;
        Loader_Verdict verdict = Probe_Loader(file, as_web ? &ctx.web : nullptr, library_path ? library_path : "", kLoaderMs);
        const std::string& name = path.name;
        // A library is used by the programs; a program starts.
        const std::string fails = name + (name.compare(0, 4, "lib/") == 0 ? " cannot be used" : " cannot start");
        if (verdict.timed_out) {
            Problem(ctx,
                    "trying whether " + name + " can start" + (as_web ? " as the web server's user " + ctx.web.name : "") +
                        " did not end within " + std::to_string(kLoaderMs / 1000) +
                        " seconds, so check cannot tell whether it starts",
                    "# check by hand that " + file + " runs");
        } else if (!verdict.missing.empty()) {
            std::string missing = Join_Words(verdict.missing);
            std::string fix = Library_Fix(ctx, missing);
            if (missing.find("libjson-c") == std::string::npos && fix == ctx.reinstall)
                fix = "# install a package built for this NAS's system, whose libraries the NAS has";
            Problem(ctx, fails + ": it needs " + missing + ", which is not on this NAS", fix);
        } else if (!verdict.versions.empty()) {
            std::vector<std::string> versions;
            for (std::string version : verdict.versions) {
                size_t cut = version.find(" not found");
                versions.push_back(cut == std::string::npos ? version : version.substr(0, cut + 10));
            }
            Problem(ctx, fails + ": the NAS's libraries are too old for it (" + Join_Words(versions) + ")",
                    "# install a package built for this NAS's system");
        } else if (!verdict.loads || verdict.status != 0) {
            std::string reason = verdict.message;
            const std::string lead = "error while loading shared libraries: ";
            if (size_t at = reason.find(lead); at != std::string::npos) reason = reason.substr(at + lead.size());
            // The probe's own words when the program said nothing.
            const std::string quiet = "the loader ended with status ";
            if (reason.empty() || reason.compare(0, quiet.size(), quiet) == 0)
                Problem(ctx, fails + ": it fails at once without saying why (exit status " +
                                 std::to_string(verdict.status) + ")",
                        Library_Fix(ctx, reason));
            else
                Problem(ctx, fails + " (" + reason + ")", Library_Fix(ctx, reason));
        }
    }
}

// The C library that the package's INFO names, against the one that this
// program runs with: orvaneadmin loads the same C library as orvane.
void Check_C_Library(Check_Context& ctx) {
    if (!ctx.has_info) return;
    std::string need = ctx.info.Value("min_glibc");
    if (need.empty()) return;
    std::string have = gnu_get_libc_version();
    if (Version_Below(have, need))
        Problem(ctx, "the package needs C library " + need + ", the NAS has " + have,
                "# install a package built for this NAS's system");
}
