// setup [NAME=VALUE...]: keeps the install's settings (kept_settings.h)
// for every later call, the rc start at boot included. Each word sets one
// name of kKeptNames; NAME= returns it to the platform's default. The
// whole result is checked first (the users and the group exist and are
// not root, the paths are absolute, the client's socket path fits), and a
// bad value is refused with its line and nothing changed. Then it shows
// what is kept and what the web server must give the CGI. It changes no
// owner or group itself: the next start does.
#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "actions.h"
#include "folder_fd.h"
#include "join_words.h"
#include "kept_settings.h"
#include "platform_contract.h"
#include "say.h"
#include "unix_address.h"
#include "user_identity.h"

namespace {

std::string Default_Of(const std::string& name, const Kept_Values& values) {
    if (name == "ORVANE_WEB_USER") return ORVANE_WEB_USER_DEFAULT;
    if (name == "ORVANE_WEB_GROUP") return ORVANE_WEB_GROUP_DEFAULT;
    if (name == "ONDREL_HOME") return ONDREL_HOME_DEFAULT;
    if (name == "ONDREL_PROGRAM") return ONDREL_PROGRAM_DEFAULT;
    if (name == "NAS_SESSION_STORE") return NAS_SESSION_STORE_DEFAULT;
    auto web = values.find("ORVANE_WEB_USER");  // ONDREL_USER follows the web server's user
    return web != values.end() ? web->second : ORVANE_WEB_USER_DEFAULT;
}

// What is wrong with value as name's, or "".
std::string Fault_Of(const std::string& name, const std::string& value) {
    if (value.empty()) return "is empty";
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f) return "holds a control character";
    if (name == "ORVANE_WEB_USER" || name == "ONDREL_USER") {
        User_Identity user;
        if (Look_Up_User(value, user) != 0) return "names no user of this system";
        if (user.uid == 0) return "names root, which may not run it";
        return "";
    }
    if (name == "ORVANE_WEB_GROUP") {
        gid_t gid;
        return Look_Up_Group(value, gid) == 0 ? "" : "names no group of this system";
    }
    if (value[0] != '/') return "is not an absolute path";
    if (name == "ONDREL_HOME") {
        std::string socket = Client_Path(value, kClientSocketName);
        if (socket.size() > kSocketPathMost) return "is too long: " + Socket_Path_Too_Long(socket);
    }
    return "";
}

// name's value in values, else its default.
std::string Value_In(const Kept_Values& values, const std::string& name) {
    auto kept = values.find(name);
    return kept != values.end() ? kept->second : Default_Of(name, values);
}

void Show(const Kept_Values& values) {
    for (const char* name : kKeptNames) {
        const char* source = values.count(name)                  ? " (kept)"
                             : std::string(name) == "ONDREL_USER" ? " (the web server's user)"
                                                                  : " (the platform's default)";
        Say_To_Stdout(std::string(name) + "=" + Shell_Quote(Value_In(values, name)) + source);
    }
    const std::string user = Value_In(values, "ORVANE_WEB_USER"), group = Value_In(values, "ORVANE_WEB_GROUP");
    // The CGI reads the paths from its environment, with the same defaults.
    std::string env;
    for (const char* name : {"ONDREL_HOME", "ONDREL_PROGRAM", "NAS_SESSION_STORE"})
        if (values.count(name)) env += " " + std::string(name) + "=" + Shell_Quote(values.at(name));
    Say_To_Stdout("the web server must run as " + user + " with group " + group + " among its groups (busybox httpd: -u " +
         user + ":" + group + ")" +
         (env.empty() ? ", and its CGI needs no setting of these in its environment"
                      : ", and give its CGI in its environment:" + env));
}

}  // namespace

int Setup_Action(const Admin_Settings& settings, const std::vector<std::string>& args) {
    if (!settings.kept_fault.empty()) Fail(settings.kept_fault);
    Kept_Values values = settings.kept;
    std::vector<std::string> faults;
    bool changed = false;
    for (const std::string& word : args) {
        size_t eq = word.find('=');
        std::string name = word.substr(0, eq);
        if (eq == std::string::npos || !Kept_Name(name)) {
            faults.push_back(Shell_Quote(word) + " is no NAME=VALUE of a setting that setup keeps (" +
                             Join_Words({std::begin(kKeptNames), std::end(kKeptNames)}, ", ") + ")");
            continue;
        }
        std::string value = word.substr(eq + 1);
        auto old = values.find(name);
        if (value.empty()) {
            if (old != values.end()) values.erase(old), changed = true;
        } else if (old == values.end() || old->second != value) {
            values[name] = value;
            changed = true;
        }
    }
    // The whole result: a value given now, and a kept one or a default
    // that no longer fits beside it (the default group on a NAS without it).
    for (const char* name : kKeptNames) {
        auto kept = values.find(name);
        std::string value = Value_In(values, name);
        std::string fault = Fault_Of(name, value);
        if (fault.empty()) continue;
        if (kept != values.end())
            faults.push_back(std::string(name) + "=" + Shell_Quote(value) + " " + fault);
        else
            faults.push_back(std::string(name) + " would be " + Default_Of(name, values) + ", " +
                             (std::string(name) == "ONDREL_USER" ? "the web server's user" : "the platform's default") +
                             ", which " + fault + "; give " + name + "=VALUE too");
    }
    if (!faults.empty()) {
        for (const std::string& fault : faults) Say_To_Stderr("setup: " + fault);
        Fail("setup: nothing was changed");
    }
    const std::string conf = settings.package + "/conf";
    if (changed) {
        if (!Only_Root_Writes(conf) && geteuid() == 0)
            Fail(conf + " may be written by others than root, so setup keeps nothing there; fix: chmod 0755 " +
                 Shell_Quote(conf) + " && chown root:root " + Shell_Quote(conf));
        if (int rc = Write_Kept_Settings(settings.package, values); rc != 0)
            Fail("setup: cannot write " + Kept_Settings_Path(settings.package) + " (" + strerror(-rc) +
                 "); nothing was changed");
    }
    Say_To_Stdout(std::string(changed ? "kept in " : "nothing changed; kept in ") + Kept_Settings_Path(settings.package) +
         (values.empty() ? ": nothing, every setting is its default:" : ":"));
    Show(values);
    if (changed) Say_To_Stdout("now run " + settings.init_script + " restart, which gives etc/ and the client's home to these settings");
    return 0;
}
