#include "actions.h"
#include "say.h"
int Check_Action(const Admin_Settings&) { Say("check: not yet"); return 1; }
