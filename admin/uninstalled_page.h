// The page that uninstall leaves at the app's address: the web server's
// snippet, which the NAS still includes, serves the package's web/ folder,
// and there a short index.html says in every language of the app that it
// is not installed. A reinstall's archive puts its own index.html over it.
#ifndef ORVANE_ADMIN_UNINSTALLED_PAGE_H
#define ORVANE_ADMIN_UNINSTALLED_PAGE_H

#include <string>

// The page's HTML (packaging/not-installed.html, compiled in).
extern const char kUninstalledPage[];

// In the package folder, which only the caller writes (uninstall gave it
// to root): makes web/ (0755) and in it index.html (0644), a new file that
// no name may stand in for. 0, or a negative errno.
int Leave_Uninstalled_Page(const std::string& package);

#endif
