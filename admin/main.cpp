// orvaneadmin: root's work for the package, run by init/orvane.sh beside
// it: start, stop, restart, status, check, setup NAME=VALUE..., upgrade
// [--downgrade] [--unsigned] ARCHIVE and uninstall [--purge] (actions.h
// gives each and the exit statuses; kActions below who may run it).
// Every action but check first says which settings this call's
// environment overrides (check says it among its lines), and refuses to
// act on a kept settings file that root may not trust.
// Every action but check needs root, or the package's owner in a local
// run by an ordinary user.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "actions.h"
#include "package_trust.h"
#include "say.h"
#include "settings.h"
#include "user_identity.h"

namespace {

// The action changes the install, so it needs root or the package's owner;
// anyone else is told so.
bool May_Run(const Admin_Settings& settings, const char* action) {
    struct stat st;
    if (geteuid() == 0 || (stat(settings.package.c_str(), &st) == 0 && st.st_uid == geteuid())) return true;
    std::string owner = stat(settings.package.c_str(), &st) == 0 ? User_Name_Of(st.st_uid) : "";
    Say_To_Stderr(std::string(action) + " needs root (run it as root: the package " + settings.package + " is " +
        (owner.empty() ? "UNKNOWN" : owner) + "'s)");
    return false;
}

// The actions, as web/orvane.cpp keeps its own: the word, what does it,
// whether it needs root (or the package's owner) and the status of a
// refusal, the status of a failure before it runs (a kept settings file
// or a package that root may not trust: status cannot tell), and whether
// it takes arguments (one that takes none is refused any, with the usage).
using Plain_Action = int (*)(const Admin_Settings&);
using Action_With_Args = int (*)(const Admin_Settings&, const std::vector<std::string>&);
struct Action_Row {
    const char* word;
    Plain_Action plain;
    Action_With_Args with_args;
    bool needs_root;
    int refused;
    int failed;
};

const Action_Row kActions[] = {
    {"start", Start_Action, nullptr, true, 2, 1},
    {"stop", Stop_Action, nullptr, true, 2, 1},
    {"restart", Restart_Action, nullptr, true, 2, 1},
    {"status", Status_Action, nullptr, true, 4, 4},
    {"check", Check_Action, nullptr, false, 2, 1},
    {"setup", nullptr, Setup_Action, true, 2, 1},
    {"upgrade", nullptr, Upgrade_Action, true, 2, 1},
    {"uninstall", nullptr, Uninstall_Action, true, 2, 1},
};

int Run(const Admin_Settings& settings, const std::string& action, const std::vector<std::string>& args) {
    for (const Action_Row& row : kActions) {
        if (action != row.word) continue;
        if (row.plain && !args.empty()) return Usage(settings);
        if (row.needs_root && !May_Run(settings, row.word)) return row.refused;
        if (action != "check") {
            Say_Overrides(settings, false);
            // One who is not root may not act on settings only root may read.
            if (!settings.kept_fault.empty()) Fail(settings.kept_fault, geteuid() == 0 ? row.failed : row.refused);
        }
        // check names what others may change; every other action refuses it.
        if (row.needs_root) Refuse_Loose_Package(settings, row.word, row.failed);
        return row.plain ? row.plain(settings) : row.with_args(settings, args);
    }
    return Usage(settings);
}

}  // namespace

int Usage(const Admin_Settings& settings) {
    fprintf(stderr, "usage: %s start|stop|restart|status|check|setup NAME=VALUE...|upgrade [--downgrade] [--unsigned] ARCHIVE|uninstall [--purge]\n",
            settings.init_script.c_str());
    return 2;
}

int main(int argc, char** argv) {
    Admin_Settings settings;
    if (Load_Settings(settings) != 0) {
        fprintf(stderr, "orvane: cannot tell where the package lies (/proc/self/exe: %s)\n", strerror(errno));
        return 1;
    }
    std::string action = argc > 1 ? argv[1] : "";
    std::vector<std::string> args(argv + (argc > 2 ? 2 : argc), argv + argc);
    try {
        return Run(settings, action, args);
    } catch (const Action_Failed& failed) {
        return failed.status;
    }
}
