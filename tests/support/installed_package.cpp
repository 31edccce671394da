/*
 * Installs two components of the build under a scratch root and hands out paths into that copy.
 * The client settings come from one shared copy, so the first call that needs it runs the install
 * and later calls reuse it. A separate check runs a small shell script as another user to find out
 * which path that user cannot reach.
 */
#include "installed_package.h"

#include <cstdlib>
#include <stdexcept>

// The scratch root is declared first in the class, so it exists before the paths built from it.
// DESTDIR is put in front of the absolute install paths, hence the plain concatenation.
Installed_Package::Installed_Package()
    : prefix_(root_.path() + ORVANE_PREFIX),
      platform_lib_(root_.path() + NAS_PLATFORM_PREFIX "/lib"),
      client_program_(root_.path() + NAS_PLATFORM_PREFIX "/libexec/ondrel/ondreld"),
      platform_bin_(root_.path() + NAS_PLATFORM_PREFIX "/bin") {
    for (const char* component : {"app", "dev"}) {
        Run_Result r = Run_Process({CMAKE_COMMAND, "--install", ORVANE_BUILD_DIR, "--component", component},
                                   {{"DESTDIR", root_.path()}});
        if (r.exit_status != 0)
            throw std::runtime_error(std::string("cannot install the ") + component + " component: " + r.out + r.err);
    }
    Write_File(interfaces(), "auto eth0\niface eth0 inet static\n");
}

const Installed_Package& Shared_Installed_Package() {
    // Made on the first call; if the install throws, the next call tries again. The folder goes
    // when the program exits normally.
    static const Installed_Package package;
    return package;
}

std::string Client_Program() { return Shared_Installed_Package().client_program(); }

Env Nas_Client_Settings(const std::string& home) {
    const Installed_Package& package = Shared_Installed_Package();
    return {{"ONDREL_HOME", home}, {"ONDREL_PROGRAM", package.client_program()}, {"ONDREL_INTERFACES", package.interfaces()}};
}

void Set_Nas_Client_Settings(const std::string& home) {
    for (const auto& [name, value] : Nas_Client_Settings(home)) setenv(name.c_str(), value.c_str(), 1);
}

std::string Unreachable_By(const std::string& user, const std::vector<std::string>& paths) {
    // Prints the first path that user cannot open, then the folder on its
    // way that stops it: the first whose parent it can still open.
    const char* script =
        "for p; do [ -x \"$p\" ] && continue; d=$p;"
        " while [ \"$d\" != / ]; do up=${d%/*}; up=${up:-/}; [ -x \"$up\" ] && break; d=$up; done;"
        " echo \"$p\"; echo \"$d\"; exit 1; done";
    // The last "sh" becomes $0, so that the paths start at $1, where "for p" begins.
    std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    Run_Options as_user;
    as_user.user = user;
    Run_Result r = Run_Process(argv, {}, as_user);
    if (r.exit_status == 0) return "";
    size_t end = r.out.find('\n');
    // No line at all means that the script itself never ran.
    if (end == std::string::npos) return user + " cannot run /bin/sh to look at the test's files.";
    std::string path = r.out.substr(0, end);
    // For "/a/b/c\n/a/b\n" end is 6 and the next newline 11, so 4 characters are taken: "/a/b".
    std::string closed = r.out.substr(end + 1, r.out.find('\n', end + 1) - end - 1);
    return user + " cannot reach " + path + (closed == path ? "" : ": it may not open " + closed) + ".";
}
