/*
 * Hands Say one message and returns 1, whatever the arguments.
 */
#include "actions.h"
#include "say.h"
int Upgrade_Action(const Admin_Settings&, const std::vector<std::string>&) { Say("upgrade: not yet"); return 1; }
