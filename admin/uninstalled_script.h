// The script that uninstall leaves in place of the package's init script
// (packaging/init/uninstalled.sh): an rc link left to it does nothing at
// boot, and its `uninstall --purge` still removes what uninstall kept. A
// reinstall's archive puts the real init script over it.
#ifndef ORVANE_ADMIN_UNINSTALLED_SCRIPT_H
#define ORVANE_ADMIN_UNINSTALLED_SCRIPT_H

#include <string>

// The script's text (compiled in), which names the client's home as
// @CLIENT_HOME@, its package as @PACKAGE@, and the lines of the web servers' configurations that
// include the package's snippets as @SNIPPET_LINES@.
extern const char kUninstalledScript[];

// value in single quotes, as every POSIX sh reads them (the script runs
// under the NAS's sh, which may lack $'...'): a quote inside becomes '\'',
// and every other byte, a line feed included, stands as it is.
std::string Posix_Quote(const std::string& value);

// In the package folder, which only the caller writes (uninstall gave it
// to root): makes init/ (0755) and in it orvane.sh (0755), a new file that
// no name may stand in for, naming client_home as the home to purge and
// snippet_lines (one a line, each ending in a line feed) as the lines that
// its purge says to take out. 0, or a negative errno.
int Leave_Uninstalled_Script(const std::string& package, const std::string& client_home,
                             const std::string& snippet_lines);

#endif
