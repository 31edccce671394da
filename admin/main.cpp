// orvaneadmin: root's work for the package, run by init/orvane.sh beside
// it: start, stop, restart, status, check, upgrade [--downgrade] [--unsigned] ARCHIVE
// and uninstall [--purge] (actions.h gives each and the exit statuses).
// Every action but check needs root, or the package's owner in a local
// run by an ordinary user.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "actions.h"
#include "say.h"
#include "settings.h"
#include "user_identity.h"

namespace {

// The action changes the install, so it needs root or the package's owner;
// anyone else is told so, with status.
bool May_Run(const Admin_Settings& settings, const char* action, int status, int& refused) {
    struct stat st;
    if (geteuid() == 0 || (stat(settings.package.c_str(), &st) == 0 && st.st_uid == geteuid())) return true;
    std::string owner = stat(settings.package.c_str(), &st) == 0 ? User_Name_Of(st.st_uid) : "";
    Say(std::string(action) + " needs root (run it as root: the package " + settings.package + " is " +
        (owner.empty() ? "UNKNOWN" : owner) + "'s)");
    refused = status;
    return false;
}

int Run(const Admin_Settings& settings, const std::string& action, const std::vector<std::string>& args) {
    int refused = 2;
    if (action == "check") return Check_Action(settings);
    if (action == "status") return May_Run(settings, "status", 4, refused) ? Status_Action(settings) : refused;
    if (action == "start") return May_Run(settings, "start", 2, refused) ? Start_Action(settings) : refused;
    if (action == "stop") return May_Run(settings, "stop", 2, refused) ? Stop_Action(settings) : refused;
    if (action == "restart") return May_Run(settings, "restart", 2, refused) ? Restart_Action(settings) : refused;
    if (action == "upgrade") return May_Run(settings, "upgrade", 2, refused) ? Upgrade_Action(settings, args) : refused;
    if (action == "uninstall")
        return May_Run(settings, "uninstall", 2, refused) ? Uninstall_Action(settings, args) : refused;
    return Usage(settings);
}

}  // namespace

int Usage(const Admin_Settings& settings) {
    fprintf(stderr, "usage: %s start|stop|restart|status|check|upgrade [--downgrade] [--unsigned] ARCHIVE|uninstall [--purge]\n",
            settings.init.c_str());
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
    if (action == "start" || action == "stop" || action == "restart" || action == "status" || action == "check")
        if (!args.empty()) args.clear();
    try {
        return Run(settings, action, args);
    } catch (const Action_Failed& failed) {
        return failed.status;
    }
}
