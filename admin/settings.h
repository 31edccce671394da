// Admin_Settings: what root's program works on, from its own place and the
// environment. The package folder is two folders up from the program
// (PACKAGE/init/orvaneadmin); each setting is the environment's when it is
// set, else the platform's default compiled in.
//   ORVANE_WEB_USER      the web server's user (never guessed from /proc)
//   ORVANE_WEB_GROUP     the web server's group
//   ONDREL_HOME          the client's home
//   ONDREL_PROGRAM       the client program
//   ONDREL_USER          the user that a client started by root runs as
//   NAS_SESSION_STORE    the session store
//   ORVANE_UPGRADE_WAIT  seconds an upgrade waits for another to end (60)
#ifndef ORVANE_ADMIN_SETTINGS_H
#define ORVANE_ADMIN_SETTINGS_H

#include <string>

struct Admin_Settings {
    std::string package;  // the package folder, links resolved
    std::string init;     // PACKAGE/init/orvane.sh, as the lines name it
    std::string web_user, web_group, client_home, client_program, client_user, session_store;
    std::string default_client_program;  // the platform's, whatever ONDREL_PROGRAM says
    std::string upgrade_wait;             // the text of ORVANE_UPGRADE_WAIT, "60" when unset
    bool web_user_given = false;          // ORVANE_WEB_USER is set
};

// Fills settings from the program's path (/proc/self/exe) and the
// environment. 0, or -errno when the program's own path cannot be read.
int Load_Settings(Admin_Settings& settings);

// The environment's value of name, or fallback when it is unset.
std::string Setting_Or(const char* name, const char* fallback);

// A setting that gives whole seconds: digits alone, a value over most cut
// to most. false for anything else (empty, a sign, a blank, a fraction).
bool Seconds_Of(const std::string& text, int most, int& seconds);

#endif
