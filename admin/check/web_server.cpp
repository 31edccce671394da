// The web server's user and group, which come from the settings alone,
// against the running web server of that user, whose real credentials the
// probes then take (web_server_seen.h); the snippets; and a running web
// server of another user.
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <strings.h>
#include <unistd.h>

#include "check.h"
#include "fd_guard.h"
#include "next_line.h"
#include "open_regular.h"
#include "proc_info.h"
#include "read_small_file.h"
#include "say.h"
#include "web_server_seen.h"
#include "web_servers.h"

namespace {

enum { kConfigReadMs = 5000 };

// In a step as the server's user: the text of its configuration file, read
// without following a link at its last name or waiting on a FIFO; a
// relative name is the process's own folder's.
std::string Config_Text(pid_t pid, const std::string& name) {
    std::string path = name.empty() || name[0] == '/' ? name : Proc_File(pid, "cwd") + "/" + name;
    Fd_Guard file(Open_Regular_At(AT_FDCWD, path.c_str(), O_RDONLY));
    std::string text;
    if (!file.Valid() || Read_Small_File(file.Get(), text) != 0) return "";
    return text;
}

// The word after flag on a process's command line, else fallback.
std::string Option_Of(pid_t pid, const char* flag, const char* fallback) {
    std::vector<std::string> words = Command_Line_Words(Proc_Command_Line(pid, kSmallFileMaxBytes));
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == flag) return words[i + 1];
    return fallback;
}

// A kind of web server process: how it names its configuration, and the
// setting that says which user runs the CGI.
struct Server_Process {
    const char* kind;
    const char* config_flag;     // nullptr: it has no configuration file
    const char* default_config;  // without the flag
    const char* user_setting;    // %s: its configuration file
};

const Server_Process kLighttpd = {"lighttpd", "-f", "", "server.username in %s"};
const Server_Process kApache = {"Apache", "-f", "/etc/apache2/apache2.conf", "User in %s"};
const Server_Process kBusybox = {"busybox httpd", "-c", "/etc/httpd.conf", "its -u USER"};
// nginx runs no CGI: fcgiwrap runs orvane for it.
const Server_Process kNginx = {"nginx", nullptr, "", ""};
const Server_Process kFcgiwrap = {"fcgiwrap", nullptr, "", "the user that starts it"};

// What check knows of each kind of web server process (web_server_seen.h).
const Server_Process* Process_Of(Web_Server_Kind kind) {
    switch (kind) {
    case Web_Server_Kind::Lighttpd: return &kLighttpd;
    case Web_Server_Kind::Apache: return &kApache;
    case Web_Server_Kind::Busybox_Httpd: return &kBusybox;
    case Web_Server_Kind::Nginx: return &kNginx;
    case Web_Server_Kind::Fcgiwrap: return &kFcgiwrap;
    case Web_Server_Kind::None: break;
    }
    return nullptr;
}

// In a step as the server's user: whether its configuration config, or a
// file that it includes, names the package's web folder or includes a
// snippet of the package.
bool Config_Serves(pid_t pid, const std::string& config, const Admin_Settings& settings) {
    const std::string conf = settings.package + "/conf/";
    const std::string web = "\"" + settings.package + "/web/\"";
    std::string text = Config_Text(pid, config);
    if (text.find(conf) != std::string::npos || text.find(web) != std::string::npos) return true;
    std::string_view rest = text, row;
    while (Next_Line(rest, row)) {
        std::string line(row);
        line.erase(0, line.find_first_not_of(" \t"));
        size_t open = line.find('"');
        if (strncasecmp(line.c_str(), "include", 7) != 0 || open == std::string::npos) continue;
        size_t close = line.find('"', open + 1);
        if (close == std::string::npos) continue;
        if (Config_Text(pid, line.substr(open + 1, close - open - 1)).find(web) != std::string::npos) return true;
    }
    return false;
}

// Whether a lighttpd or Apache of user uid serves this package (Config_Serves);
// a busybox httpd, when it reads the package's configuration. The files of
// a server of another user are that user's to name, so they are read only
// as that user, in a step; a user without a name is not asked at all.
bool Serves_Package(pid_t pid, uid_t uid, const Server_Process& kind, const Admin_Settings& settings) {
    if (&kind == &kBusybox) return Option_Of(pid, "-c", "") == settings.package + "/conf/busybox-httpd.conf";
    if (kind.config_flag == nullptr) return false;
    std::string config = Option_Of(pid, kind.config_flag, kind.default_config);
    User_Identity server;
    if (config.empty() || Look_Up_User(User_Name_Of(uid), server) != 0 || server.uid != uid) return false;
    Step_Result read = Run_Web_Step(server, kConfigReadMs, [&] {
        Step_Value("serves", Config_Serves(pid, config, settings) ? 1 : 0);
        return 0;
    });
    return read.Ok() && read.Number("serves") == 1;
}

// A web server of this mount namespace that runs as another user than the
// one the settings name is only noted, unless it is one that serves this
// package: its requests then run orvane as the wrong user. Which user
// serves orvane comes from the settings, never from a process name, and
// no fix acts on that user.
void Note_Other_Web_Servers(Check_Context& ctx) {
    std::set<std::string> noted;
    for (pid_t pid : Proc_Pids()) {
        std::string comm;
        const Server_Process* kind = Process_Of(Web_Server_Kind_Of(pid, comm));
        if (kind == nullptr) continue;
        long uid = Proc_Uid(pid, Uid_Kind::Effective);
        if (uid <= 0) continue;
        std::string user = User_Name_Of(uid_t(uid));
        if (user.empty()) user = std::to_string(uid);
        if (user == ctx.settings.web_user) continue;
        if (Serves_Package(pid, uid_t(uid), *kind, ctx.settings)) {
            std::string setting = kind->user_setting;
            if (size_t at = setting.find("%s"); at != std::string::npos)
                setting.replace(at, 2, Quoted(Option_Of(pid, kind->config_flag, kind->default_config)));
            Problem(ctx,
                    "a running " + std::string(kind->kind) + " (pid " + std::to_string(pid) + ") serves orvane as " +
                        user + ", not as the web server's user " + ctx.settings.web_user +
                        ", so its requests cannot reach the client or the settings (error 5000)",
                    "# stop that web server, or have it run as " + ctx.settings.web_user + " (" + setting + ")");
            continue;
        }
        if (!noted.insert(user).second) continue;
        std::string remark = " (if it serves orvane, " + ctx.init_cmd + " setup ORVANE_WEB_USER=" + user + " keeps its user)";
        if (kind == &kNginx) remark = " (under nginx, orvane runs as fcgiwrap's user)";
        if (kind == &kFcgiwrap) remark = " (if it runs orvane for nginx, start it as " + ctx.settings.web_user + ")";
        Note("a running " + comm + " (pid " + std::to_string(pid) + ") runs as " + user + ", not as the web server's user " +
             ctx.settings.web_user + remark);
    }
}

std::string No_User_Fix(const Check_Context& ctx) {
    const Admin_Settings& settings = ctx.settings;
    User_Identity fallback;
    const std::string& install = settings.install.at("ORVANE_WEB_USER");
    if (settings.web_user_given && settings.web_user != install && Look_Up_User(install, fallback) == 0)
        return "unset ORVANE_WEB_USER # the install's own user " + install;
    return "# " + ctx.init_cmd + " setup ORVANE_WEB_USER=USER, the user that the web server runs as";
}

}  // namespace

bool Check_Server_Agrees(Check_Context& ctx) {
    ctx.server = Compare_With_Web_Server(ctx.settings);
    if (!ctx.server.what.empty()) {
        Problem(ctx, ctx.server.what, ctx.server.fix);
        if (ctx.server.from_environment) {
            Note("check looked no further, as what it probes is given to these settings; run it again after the fix");
            return false;
        }
    }
    if (!ctx.server.keep_what.empty()) Problem(ctx, ctx.server.keep_what, ctx.server.keep_fix);
    return true;
}

void Check_Web_Server(Check_Context& ctx) {
    const Admin_Settings& settings = ctx.settings;
    const std::string& user = settings.web_user;
    const std::string& group = settings.web_group;
    if (settings.web_user_given)
        Note("probed as the web server's user " + user + ", which ORVANE_WEB_USER names");
    else if (settings.source.at("ORVANE_WEB_USER") == Setting_Source::Kept)
        Note("probed as the web server's user " + user + ", which setup keeps");
    else
        Note("probed as the web server's user " + user + ", the platform's default (" + ctx.init_cmd +
             " setup ORVANE_WEB_USER=USER keeps another)");
    Note_Other_Web_Servers(ctx);

    gid_t gid = 0;
    bool group_known = Look_Up_Group(group, gid) == 0;
    bool user_known = Look_Up_User(user, ctx.web) == 0;
    // A running server's difference has its line already (Check_Server_Agrees).
    bool said = !ctx.server.what.empty();
    if (!group_known && !said) {
        std::string fix = "# " + ctx.init_cmd + " setup ORVANE_WEB_GROUP=GROUP, the web server's group";
        std::string primary = user_known ? Group_Name_Of(ctx.web.gid) : "";
        if (!primary.empty())
            fix = settings.source.at("ORVANE_WEB_GROUP") == Setting_Source::Environment
                      ? "unset ORVANE_WEB_GROUP # or " + ctx.init_cmd + " setup ORVANE_WEB_GROUP=" + primary
                      : ctx.init_cmd + " setup ORVANE_WEB_GROUP=" + primary + " # the group of the web server's user " + user;
        Problem(ctx, "there is no group " + group, fix);
    }
    if (said) {
    } else if (!user_known) {
        Problem(ctx, "there is no user " + user, No_User_Fix(ctx));
    } else if (!group_known) {
    } else if (ctx.server.found) {
        // The probes take exactly the credentials that the server has.
        const Web_Server_Seen& server = ctx.server.server;
        ctx.web.uid = server.identity.uid;
        ctx.web.gid = server.identity.gid;
        ctx.web.groups = server.identity.groups;
        Note("probed with the credentials of the running " + server.program + " (pid " + std::to_string(server.pid) +
             "): user " + server.identity.name + ", groups " + Group_Names(server.identity.groups));
        ctx.web_ok = true;
    } else if (std::find(ctx.web.groups.begin(), ctx.web.groups.end(), gid) == ctx.web.groups.end()) {
        Problem(ctx, "the web server's user " + user + " is not in group " + group + ", so orvane may not use the package's files",
                Join_Group_Fix(user, group, "/etc/group"));
    } else {
        Note("no web server runs here as " + user + ", so check probed with the groups that the group file gives " + user +
             ": " + Group_Names(ctx.web.groups));
        ctx.web_ok = true;
    }

    // Each server's file of the package, and the folder or program that it
    // must name.
    struct stat st;
    for (const Web_Server& server : Web_Servers()) {
        const std::string snippet = settings.package + "/conf/" + server.snippet;
        if (stat(snippet.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            Problem(ctx,
                    "the web server snippet " + snippet + " is missing, so " + server.name + " does not serve /orvane/",
                    ctx.reinstall);
        else if (server.names_web &&
                 Read_Small_File(snippet).find("\"" + settings.package + "/web/\"") == std::string::npos)
            Problem(ctx, "the web server snippet " + snippet + " serves another folder than " + settings.package + "/web/",
                    "# reinstall a package built for " + settings.package);
    }
    const std::string gate = settings.package + "/conf/cgi-method-gate";
    if (Read_Small_File(gate).find("\"" + settings.package + "/web/cgi-bin/orvane\"") == std::string::npos)
        Problem(ctx, gate + " is missing or runs another program than " + settings.package + "/web/cgi-bin/orvane",
                ctx.reinstall);
    const std::string conf = settings.package + "/conf";
    if (lstat(conf.c_str(), &st) == 0 && (st.st_mode & 022) != 0)
        Problem(ctx, conf + " is " + Described(conf) + ", so others may change what the web server reads",
                "chmod 0755 " + Shell_Quote(conf));
}
