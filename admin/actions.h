// The init script's actions. Each returns the exit status of its action,
// or throws Action_Failed (say.h) after its line was said.
//   0  done (status: the client runs; check: no problem)
//   1  failed (check: a problem was found)
//   2  an unknown action, or a caller who may not run it
//   3  status: the client does not run
//   4  status: it cannot tell (the caller may not see the client, or a
//      kept settings file or the package is refused)
#ifndef ORVANE_ADMIN_ACTIONS_H
#define ORVANE_ADMIN_ACTIONS_H

#include <string>
#include <vector>

#include "settings.h"

// Starts the client after Prepare_Install; when it does not start, quotes
// what it wrote to its log during this start.
int Start_Action(const Admin_Settings& settings);
// Stops the client: fails when a client that ran before the stop still
// runs (one that a web request starts meanwhile is that request's).
int Stop_Action(const Admin_Settings& settings);
int Restart_Action(const Admin_Settings& settings);
int Status_Action(const Admin_Settings& settings);
int Uninstall_Action(const Admin_Settings& settings, const std::vector<std::string>& args);
int Check_Action(const Admin_Settings& settings);
// Keeps the install's settings (setup.cpp): 0 kept, 1 refused.
int Setup_Action(const Admin_Settings& settings, const std::vector<std::string>& args);
int Upgrade_Action(const Admin_Settings& settings, const std::vector<std::string>& args);

// The usage line, then exit status 2.
int Usage(const Admin_Settings& settings);

#endif
