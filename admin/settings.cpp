/*
 * Finds the package from the program's own path, settles each setting from the environment, the
 * kept values or the compiled default, and puts the outcome into words. Load_Settings has to run
 * first: it fills the values, source, install and overrides that Value_Of, Source_Words and
 * Say_Overrides read.
 */
#include "settings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "say.h"

std::string Setting_Or(const char* name, const char* fallback) {
    const char* value = getenv(name);
    // A variable that is set but empty counts as set and gives "".
    return value ? value : fallback;
}

bool Seconds_Of(const std::string& text, int most, int& seconds) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    long long value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        // Testing after each digit keeps value from overflowing however long the text is: with
        // most 3600, "99999" stops at 9999 and gives 3600.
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
    // readlink writes no terminator, so the length has to come from n.
    std::string self(path, size_t(n));
    // /opt/orvane/init/orvaneadmin gives /opt/orvane/init here and /opt/orvane as the package.
    std::string init_dir = self.substr(0, self.rfind('/'));
    settings.package = init_dir.substr(0, init_dir.rfind('/'));
    // A program in /init leaves an empty string, which stands for the root folder.
    if (settings.package.empty()) settings.package = "/";
    settings.init_script = settings.package + "/init/orvane.sh";
    // When the kept file is not taken, no part of it is used and each setting falls back to its
    // default.
    if (!Read_Kept_Settings(settings.package, settings.kept, settings.kept_fault)) settings.kept.clear();
    // The environment's value (given), else the kept one, else fallback.
    auto pick = [&](const char* name, const char* given, const std::string& fallback) {
        // The kept value is looked up even when the environment has one, since install must hold
        // what a call without it would take. With "www" kept and "http" given, install is "www",
        // the result "http", and the name joins overrides.
        auto kept = settings.kept.find(name);
        std::string install = kept != settings.kept.end() ? kept->second : fallback;
        settings.install[name] = install;
        settings.source[name] = given ? Setting_Source::Environment
                                      : kept != settings.kept.end() ? Setting_Source::Kept : Setting_Source::Default;
        // An environment value equal to the install's is no override, though its source is still
        // Environment.
        if (given && install != given) settings.overrides.push_back(name);
        return given ? std::string(given) : install;
    };
    settings.web_user = pick("ORVANE_WEB_USER", getenv("ORVANE_WEB_USER"), ORVANE_WEB_USER_DEFAULT);
    settings.web_user_given = getenv("ORVANE_WEB_USER") != nullptr;
    settings.web_group = pick("ORVANE_WEB_GROUP", getenv("ORVANE_WEB_GROUP"), ORVANE_WEB_GROUP_DEFAULT);
    settings.client_home = pick("ONDREL_HOME", getenv("ONDREL_HOME"), ONDREL_HOME_DEFAULT);
    settings.client_program = pick("ONDREL_PROGRAM", getenv("ONDREL_PROGRAM"), ONDREL_PROGRAM_DEFAULT);
    settings.default_client_program = ONDREL_PROGRAM_DEFAULT;
    // The client's user follows the web server's user of the same source:
    // the install's follows the install's, this call's follows this call's.
    settings.client_user = pick("ONDREL_USER", getenv("ONDREL_USER"), settings.install["ORVANE_WEB_USER"]);
    // pick fell back to the install's web user, which is right for install but not for this call:
    // with ORVANE_WEB_USER=http over a default "www", client_user becomes "http" while install
    // keeps "www".
    if (settings.source["ONDREL_USER"] == Setting_Source::Default) settings.client_user = settings.web_user;
    settings.session_store = pick("NAS_SESSION_STORE", getenv("NAS_SESSION_STORE"), NAS_SESSION_STORE_DEFAULT);
    // Does not go through pick, so it has no kept value, source or override.
    settings.upgrade_wait = Setting_Or("ORVANE_UPGRADE_WAIT", "60");
    return 0;
}

std::string Value_Of(const Admin_Settings& settings, const std::string& name) {
    if (name == "ORVANE_WEB_USER") return settings.web_user;
    if (name == "ORVANE_WEB_GROUP") return settings.web_group;
    if (name == "ONDREL_USER") return settings.client_user;
    if (name == "ONDREL_HOME") return settings.client_home;
    if (name == "ONDREL_PROGRAM") return settings.client_program;
    if (name == "NAS_SESSION_STORE") return settings.session_store;
    // A name outside the list gives "", ORVANE_UPGRADE_WAIT among them.
    return "";
}

std::string Source_Words(const Admin_Settings& settings, const std::string& name) {
    auto found = settings.source.find(name);
    Setting_Source source = found == settings.source.end() ? Setting_Source::Default : found->second;
    if (source == Setting_Source::Environment) return "from the environment";
    if (source == Setting_Source::Kept) return "kept by setup";
    return name == "ONDREL_USER" ? "the web server's user" : "the platform's default";
}

void Say_Overrides(const Admin_Settings& settings, bool to_output) {
    for (const std::string& name : settings.overrides) {
        bool kept = settings.kept.count(name) != 0;
        std::string over = kept ? "the kept " : name == "ONDREL_USER" ? "the web server's user " : "the platform's default ";
        // The name is found here because pick sets install for a name before it adds that name to
        // overrides.
        auto install = settings.install.find(name);
        // Values as quotes, never as root's own words (a "fix:" inside one).
        std::string line = "note: this call takes " + name + "=" + Quoted(Value_Of(settings, name)) +
                           " from the environment, over " + over + Quoted(install->second) + " (" + settings.init_script +
                           " setup " + name + "=VALUE keeps a setting for every call)";
        if (to_output) Say_To_Stdout(line);
        else Say_To_Stderr(line);
    }
}
