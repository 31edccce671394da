#include "web_servers.h"

const std::vector<Web_Server>& Web_Servers() {
    static const std::vector<Web_Server> servers = {
        {"lighttpd", "lighttpd-orvane.conf", "include \"%s\"", true},
        {"Apache", "apache2-orvane.conf", "Include \"%s\"", true},
        {"nginx", "nginx-orvane.conf", "include \"%s\";", true},
        {"busybox httpd", "busybox-httpd.conf", "-c %s", false},
    };
    return servers;
}

std::string Snippet_Line(const Web_Server& server, const std::string& package) {
    std::string line = server.line;
    line.replace(line.find("%s"), 2, package + "/conf/" + server.snippet);
    return line;
}

std::vector<std::string> Kept_Web_Files() {
    std::vector<std::string> names = {"cgi-method-gate"};
    for (const Web_Server& server : Web_Servers()) names.push_back(server.snippet);
    return names;
}
