// The web server's user and group, which come from the settings alone; its
// snippet; and a running web server of another user.
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <unistd.h>

#include "check.h"
#include "fd_guard.h"
#include "next_line.h"
#include "open_regular.h"
#include "proc_info.h"
#include "read_small_file.h"
#include "say.h"

namespace {

// The text of a web server's configuration file, read as root without
// following a link at its last name or waiting on a FIFO; a relative name
// is the process's own folder's.
std::string Config_Text(pid_t pid, const std::string& name) {
    std::string path = name.empty() || name[0] == '/' ? name : Proc_File(pid, "cwd") + "/" + name;
    Fd_Guard file(Open_Regular_At(AT_FDCWD, path.c_str(), O_RDONLY));
    std::string text;
    if (!file.Valid() || Read_Small_File(file.Get(), text) != 0) return "";
    return text;
}

// The configuration file that a lighttpd was started with (-f FILE).
std::string Config_Of(pid_t pid) {
    std::string line = Read_Small_File(Proc_File(pid, "cmdline"));
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
        size_t end = line.find('\0', at);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "-f") return words[i + 1];
    return "";
}

// Whether a lighttpd serves this package: its configuration, or a file
// that it includes, names the package's web folder or includes its
// snippet.
bool Serves_Package(pid_t pid, const Admin_Settings& settings) {
    const std::string snippet = settings.package + "/conf/lighttpd-orvane.conf";
    const std::string web = "\"" + settings.package + "/web/\"";
    std::string config = Config_Of(pid);
    if (config.empty()) return false;
    std::string text = Config_Text(pid, config);
    if (text.find(snippet) != std::string::npos || text.find(web) != std::string::npos) return true;
    std::string_view rest = text, row;
    while (Next_Line(rest, row)) {
        std::string line(row);
        size_t open = line.find('"');
        if (line.compare(0, 8, "include ") != 0 || open == std::string::npos) continue;
        size_t close = line.find('"', open + 1);
        if (close == std::string::npos) continue;
        if (Config_Text(pid, line.substr(open + 1, close - open - 1)).find(web) != std::string::npos) return true;
    }
    return false;
}

// A web server of this mount namespace that runs as another user than the
// one the settings name is only noted, unless it is a lighttpd that serves
// this package: its requests then run orvane as the wrong user. Which user
// serves orvane comes from the settings, never from a process name, and
// no fix acts on that user.
void Note_Other_Web_Servers(Check_Context& ctx) {
    static const char* const kServers[] = {"lighttpd", "httpd", "nginx", "apache2"};
    std::set<std::string> noted;
    for (pid_t pid : Proc_Pids()) {
        std::string comm = Read_Small_File(Proc_File(pid, "comm"));
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (std::none_of(std::begin(kServers), std::end(kServers), [&](const char* name) { return comm == name; }))
            continue;
        if (Same_Mount_Namespace(pid) <= 0) continue;
        long uid = Proc_Uid(pid, Uid_Kind::Effective);
        if (uid <= 0) continue;
        std::string user = User_Name_Of(uid_t(uid));
        if (user.empty()) user = std::to_string(uid);
        if (user == ctx.settings.web_user) continue;
        if (comm == "lighttpd" && Serves_Package(pid, ctx.settings)) {
            Problem(ctx,
                    "a running lighttpd (pid " + std::to_string(pid) + ") serves orvane as " + user +
                        ", not as the web server's user " + ctx.settings.web_user +
                        ", so its requests cannot reach the client or the settings (error 5000)",
                    "# stop that web server, or have it run as " + ctx.settings.web_user + " (server.username in " +
                        Config_Of(pid) + ")");
            continue;
        }
        if (!noted.insert(user).second) continue;
        Note("a running " + comm + " (pid " + std::to_string(pid) + ") runs as " + user + ", not as the web server's user " +
             ctx.settings.web_user + " (if it serves orvane, ORVANE_WEB_USER must name its user)");
    }
}

std::string No_User_Fix(const Admin_Settings& settings) {
    User_Identity fallback;
    if (settings.web_user_given && settings.web_user != ORVANE_WEB_USER_DEFAULT &&
        Look_Up_User(ORVANE_WEB_USER_DEFAULT, fallback) == 0)
        return std::string("unset ORVANE_WEB_USER # the platform's default user ") + ORVANE_WEB_USER_DEFAULT;
    return "# export ORVANE_WEB_USER=USER, the user that the web server runs as";
}

}  // namespace

void Check_Web_Server(Check_Context& ctx) {
    const Admin_Settings& settings = ctx.settings;
    const std::string& user = settings.web_user;
    const std::string& group = settings.web_group;
    if (settings.web_user_given)
        Note("probed as the web server's user " + user + ", which ORVANE_WEB_USER names");
    else
        Note("probed as the web server's user " + user + ", the platform's default (set ORVANE_WEB_USER to name another)");
    Note_Other_Web_Servers(ctx);

    gid_t gid = 0;
    bool group_known = Look_Up_Group(group, gid) == 0;
    bool user_known = Look_Up_User(user, ctx.web) == 0;
    if (!group_known) {
        std::string fix = "# export ORVANE_WEB_GROUP=GROUP, the web server's group";
        std::string primary = user_known ? Group_Name_Of(ctx.web.gid) : "";
        if (!primary.empty()) fix = "export ORVANE_WEB_GROUP=" + primary + " # the group of the web server's user " + user;
        Problem(ctx, "there is no group " + group, fix);
    }
    if (!user_known) {
        Problem(ctx, "there is no user " + user, No_User_Fix(settings));
    } else if (!group_known) {
    } else if (std::find(ctx.web.groups.begin(), ctx.web.groups.end(), gid) == ctx.web.groups.end()) {
        Problem(ctx, "the web server's user " + user + " is not in group " + group + ", so orvane may not use the package's files",
                Join_Group_Fix(user, group, "/etc/group"));
    } else {
        ctx.web_ok = true;
    }

    const std::string snippet = settings.package + "/conf/lighttpd-orvane.conf";
    struct stat st;
    if (stat(snippet.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        Problem(ctx, "the web server snippet " + snippet + " is missing, so the web server does not serve /orvane/",
                ctx.reinstall);
    else if (Read_Small_File(snippet).find("\"" + settings.package + "/web/\"") == std::string::npos)
        Problem(ctx, "the web server snippet " + snippet + " serves another folder than " + settings.package + "/web/",
                "# reinstall a package built for " + settings.package);
    const std::string conf = settings.package + "/conf";
    if (lstat(conf.c_str(), &st) == 0 && (st.st_mode & 022) != 0)
        Problem(ctx, conf + " is " + Described(conf) + ", so others may change what the web server reads",
                "chmod 0755 " + Shell_Quote(conf));
}
