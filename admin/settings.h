// Admin_Settings: what root's program works on, from its own place, the
// install's kept settings (kept_settings.h) and the environment. The
// package folder is two folders up from the program
// (PACKAGE/init/orvaneadmin); each setting is the environment's when it is
// set (for this call only), else the kept one, else the platform's default
// compiled in.
//   ORVANE_WEB_USER      the web server's user (never guessed from /proc)
//   ORVANE_WEB_GROUP     the web server's group
//   ONDREL_HOME          the client's home
//   ONDREL_PROGRAM       the client program
//   ONDREL_USER          the user that a client started by root runs as;
//                        by default the web server's user, as a client
//                        that a request starts runs as that user
//   NAS_SESSION_STORE    the session store
//   ORVANE_UPGRADE_WAIT  seconds an upgrade waits for another to end (60;
//                        the environment's only)
#ifndef ORVANE_ADMIN_SETTINGS_H
#define ORVANE_ADMIN_SETTINGS_H

#include <map>
#include <string>
#include <vector>

#include "kept_settings.h"

// Where a setting of this call comes from.
enum class Setting_Source { Default, Kept, Environment };

struct Admin_Settings {
    std::string package;  // the package folder, links resolved
    std::string init_script;  // PACKAGE/init/orvane.sh, as the lines name it
    std::string web_user, web_group, client_home, client_program, client_user, session_store;
    std::string default_client_program;  // the platform's, whatever ONDREL_PROGRAM says
    std::string upgrade_wait;             // the text of ORVANE_UPGRADE_WAIT, "60" when unset
    bool web_user_given = false;          // ORVANE_WEB_USER is set
    // For each name of kKeptNames: where this call's value comes from, and
    // the install's own value (kept, else the default), which a call
    // without that name in its environment takes.
    std::map<std::string, Setting_Source> source;
    std::map<std::string, std::string> install;
    std::vector<std::string> overrides;  // names whose environment value differs from the install's
    Kept_Values kept;                    // the kept file's values
    std::string kept_fault;              // why the kept file was not taken, with its fix; "" when it was or is missing
};

// The words for where name's value comes from: "from the environment",
// "kept by setup", "the platform's default" (ONDREL_USER: "the web
// server's user").
std::string Source_Words(const Admin_Settings& settings, const std::string& name);

// One line per name that this call's environment sets to another value
// than the install's own: "note: this call takes NAME=VALUE from the
// environment, over the kept OLD ...". Said on standard error, or told on
// standard output when to_output (check).
void Say_Overrides(const Admin_Settings& settings, bool to_output);

// This call's value of each name of kKeptNames.
std::string Value_Of(const Admin_Settings& settings, const std::string& name);

// Fills settings from the program's path (/proc/self/exe) and the
// environment. 0, or -errno when the program's own path cannot be read.
int Load_Settings(Admin_Settings& settings);

// The environment's value of name, or fallback when it is unset.
std::string Setting_Or(const char* name, const char* fallback);

// A setting that gives whole seconds: digits alone, a value over most cut
// to most. false for anything else (empty, a sign, a blank, a fraction).
bool Seconds_Of(const std::string& text, int most, int& seconds);

#endif
