// The client's program: whether it is one, and the fix for one that ends
// at once.
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client_parts.h"
#include "elf_header.h"
#include "fd_guard.h"
#include "say.h"

namespace {

// The fix "unset ONDREL_PROGRAM" (then then) when the setting names another
// program than the platform's and the platform's is installed; else "".
std::string Platform_Program_Fix(const Check_Context& ctx, const std::string& then) {
    const Admin_Settings& settings = ctx.settings;
    const std::string& fallback = settings.default_client_program;
    const char* given = getenv("ONDREL_PROGRAM");
    struct stat st;
    if (!given || !*given || fallback == settings.client_program || stat(fallback.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || access(fallback.c_str(), X_OK) != 0)
        return "";
    return "unset ONDREL_PROGRAM" + then + " # the platform's " + fallback + " is installed";
}

}  // namespace

// The client program is a program: a false one names why. Its fix is the
// one line for a client that does not run: it starts it too.
bool Client_Program_Sound(Check_Context& ctx, bool running) {
    const Admin_Settings& settings = ctx.settings;
    const std::string& program = settings.client_program;
    const std::string then_start = running ? "" : " && " + ctx.init_cmd + " start";
    const std::string install = "# install the download client at " + program + ", or export ONDREL_PROGRAM=PATH" +
                                (running ? "" : ", then " + ctx.init_cmd + " start");
    struct stat st;
    if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::string fix = Platform_Program_Fix(ctx, then_start);
        if (fix.empty()) fix = install;
        Problem(ctx, "the download client is not installed at " + program + ", so it cannot run (error 5802)", fix);
        return false;
    }
    if (access(program.c_str(), X_OK) != 0) {
        Problem(ctx, "the download client " + program + " may not be run, so it cannot run (error 5802)",
                "chmod 0755 " + Shell_Quote(program) + then_start);
        return false;
    }
    char real[PATH_MAX];
    std::string path = realpath(program.c_str(), real) ? real : program;
    char head[2] = {};
    Fd_Guard file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    bool script = file.Valid() && read(file.Get(), head, 2) == 2 && head[0] == '#' && head[1] == '!';
    if (Elf_Arch(path) == "none" && !script) {
        Problem(ctx, "the download client " + program + " is not a program (neither ELF nor a script), so it cannot run",
                install);
        return false;
    }
    return true;
}

// The fix for a client program that ends at once: the platform's own
// program when a setting names another, else a remark, as no start mends
// the program.
std::string Own_Fault_Fix(const Check_Context& ctx) {
    std::string fix = Platform_Program_Fix(ctx, " && " + ctx.init_cmd + " start");
    if (!fix.empty()) return fix;
    return "# the download client's own fault: reinstall it, or export ONDREL_PROGRAM=PATH to one that works (the web "
           "server must get the same setting)";
}
