/*
 * Finds the package from the running program's own path and takes each setting from the
 * environment or its compiled-in default. The upgrade wait is stored as unchecked text; Seconds_Of
 * is what turns such text into a number.
 */
#include "settings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

std::string Setting_Or(const char* name, const char* fallback) {
    const char* value = getenv(name);
    // A variable set to nothing still counts as set and gives "", not the fallback.
    return value ? value : fallback;
}

bool Seconds_Of(const std::string& text, int most, int& seconds) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    long long value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        // Checked at each digit so that a long number cannot overflow: with most 3600, "99999"
        // stops at 9999 and gives 3600.
        if (value > most) {
            seconds = most;
            return true;
        }
    }
    seconds = int(value);
    return true;
}

int Load_Settings(Admin_Settings& settings) {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return -errno;
    // readlink writes no terminating zero, so the length must come from n.
    std::string self(path, size_t(n));
    // Each cut drops one name: /opt/orvane/init/orvaneadmin gives /opt/orvane/init, then
    // /opt/orvane. For /init/orvaneadmin the second cut leaves "", which becomes "/".
    std::string init_dir = self.substr(0, self.rfind('/'));
    settings.package = init_dir.substr(0, init_dir.rfind('/'));
    if (settings.package.empty()) settings.package = "/";
    settings.init = settings.package + "/init/orvane.sh";
    settings.web_user = Setting_Or("ORVANE_WEB_USER", ORVANE_WEB_USER_DEFAULT);
    settings.web_user_given = getenv("ORVANE_WEB_USER") != nullptr;
    settings.web_group = Setting_Or("ORVANE_WEB_GROUP", ORVANE_WEB_GROUP_DEFAULT);
    settings.client_home = Setting_Or("ONDREL_HOME", ONDREL_HOME_DEFAULT);
    settings.client_program = Setting_Or("ONDREL_PROGRAM", ONDREL_PROGRAM_DEFAULT);
    settings.default_client_program = ONDREL_PROGRAM_DEFAULT;
    settings.client_user = Setting_Or("ONDREL_USER", ONDREL_USER_DEFAULT);
    settings.session_store = Setting_Or("NAS_SESSION_STORE", NAS_SESSION_STORE_DEFAULT);
    settings.upgrade_wait = Setting_Or("ORVANE_UPGRADE_WAIT", "60");
    return 0;
}
