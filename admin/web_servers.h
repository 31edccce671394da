// The web servers that the package ships a configuration for: the file in
// the package's conf/ that each reads, and the line of the server's own
// configuration (or command line) that names it.
#ifndef ORVANE_ADMIN_WEB_SERVERS_H
#define ORVANE_ADMIN_WEB_SERVERS_H

#include <string>
#include <vector>

struct Web_Server {
    const char* name;     // as the owner knows it
    const char* snippet;  // its file in conf/
    const char* line;     // how the server's configuration names it: %s is its path
    bool names_web;       // whether it names the package's web folder
};

const std::vector<Web_Server>& Web_Servers();

// The line that names server's file of the package in the server's
// configuration, e.g. include "/…/conf/lighttpd-orvane.conf".
std::string Snippet_Line(const Web_Server& server, const std::string& package);

// What uninstall keeps in conf/ so that each server's configuration still
// parses: every server's file, and the gate that the lighttpd snippet and
// busybox httpd's layout name.
std::vector<std::string> Kept_Web_Files();

#endif
