// Rc_Links_To: the links in the NAS's usual rc folders (/etc/init.d,
// /etc/rc*.d, /etc/rc.d among them, /etc/rc.d/rc*.d, /usr/local/etc/rc.d)
// that lead to a script, as the owner makes one to run the package's init
// script at boot.
#ifndef ORVANE_ADMIN_RC_LINKS_H
#define ORVANE_ADMIN_RC_LINKS_H

#include <string>
#include <vector>

// Every symbolic link directly in those folders whose target, all links
// resolved, is script's real path, by its full name, in order of folder
// and name; none when script does not exist.
std::vector<std::string> Rc_Links_To(const std::string& script);

#endif
