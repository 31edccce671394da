#include "installed_package.h"

#include <stdexcept>

Installed_Package::Installed_Package()
    : prefix_(root_.path() + ORVANE_PREFIX),
      platform_lib_(root_.path() + NAS_PLATFORM_PREFIX "/lib"),
      client_program_(root_.path() + NAS_PLATFORM_PREFIX "/libexec/ondrel/ondreld") {
    for (const char* component : {"app", "dev"}) {
        Run_Result r = Run_Process({CMAKE_COMMAND, "--install", ORVANE_BUILD_DIR, "--component", component},
                                   {{"DESTDIR", root_.path()}});
        if (r.exit_status != 0)
            throw std::runtime_error(std::string("cannot install the ") + component + " component: " + r.out + r.err);
    }
}

std::string Unreachable_By(const std::string& user, const std::vector<std::string>& paths) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "for p; do [ -x \"$p\" ] || { echo \"$p\"; exit 1; }; done", "sh"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    Run_Options as_user;
    as_user.user = user;
    Run_Result r = Run_Process(argv, {}, as_user);
    if (r.exit_status == 0) return "";
    std::string path = r.out.substr(0, r.out.find('\n'));
    if (path.empty()) return user + " cannot run /bin/sh to look at the test's files.";
    return user + " cannot reach " + path + ", which it needs in this test.";
}
