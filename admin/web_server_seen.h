// The running web server that serves orvane, as root's actions compare
// their settings with it: a process of this mount namespace whose name is
// a web server's (lighttpd, httpd, nginx, apache2, fcgiwrap) and whose
// effective user is the install's web server's user (kept, else the
// default), else this call's, taken with the credentials it really has:
// uid, gid and supplementary groups from /proc/PID/status, which are what
// orvane gets when that server runs it.
#ifndef ORVANE_ADMIN_WEB_SERVER_SEEN_H
#define ORVANE_ADMIN_WEB_SERVER_SEEN_H

#include <string>
#include <sys/types.h>

#include "settings.h"
#include "user_identity.h"

struct Web_Server_Seen {
    pid_t pid = 0;
    std::string program;     // its name, from /proc/PID/comm ("httpd" for "busybox httpd")
    bool busybox = false;    // it is busybox's httpd applet
    User_Identity identity;  // its user's name; uid, gid and groups (gid included) from /proc
};

// The kind of a web server process, by its name in /proc/PID/comm:
// lighttpd, apache2, nginx, fcgiwrap, or httpd, which is busybox's applet
// when its program (/proc/PID/exe) is busybox and Apache's otherwise; and
// busybox run as "busybox httpd ..." (its second word exactly "httpd", the
// NUL after it included). None for any other process, and for one of
// another mount namespace. comm is its name as /proc gives it.
enum class Web_Server_Kind { None, Lighttpd, Apache, Busybox_Httpd, Nginx, Fcgiwrap };
Web_Server_Kind Web_Server_Kind_Of(pid_t pid, std::string& comm);

// The web server of lowest pid that runs as uid (not root); false when none runs.
bool Web_Server_Of(uid_t uid, Web_Server_Seen& seen);

// This call's web server's user and group against the running server.
struct Server_Mismatch {
    bool found = false;  // a web server of the install's or this call's user runs
    Web_Server_Seen server;
    std::string what;    // "" when this call's user is the server's and its group among the server's groups
    std::string fix;
    bool from_environment = false;  // the environment's values differ; the install's own agree, or may
    // This call's values agree with the server but come from the
    // environment alone: a start at boot would take the install's own.
    std::string keep_what, keep_fix;
};
Server_Mismatch Compare_With_Web_Server(const Admin_Settings& settings);

// The groups' names, by blanks ("33" for a gid that has none).
std::string Group_Names(const std::vector<gid_t>& groups);

#endif
