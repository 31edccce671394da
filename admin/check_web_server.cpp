// The web server's user and group, which come from the settings alone; its
// snippet; and a note on a running web server of another user.
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <unistd.h>

#include "check.h"
#include "proc_info.h"
#include "read_small_file.h"
#include "say.h"

namespace {

// A web server of this mount namespace that runs as another user than the
// one the settings name is only noted: which user serves orvane comes from
// the settings, never from a process name, and no fix acts on that user.
void Note_Other_Web_Servers(const Check_Context& ctx) {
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
        if (user == ctx.settings.web_user || !noted.insert(user).second) continue;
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
                "usermod -a -G " + group + " " + user + " # then restart the web server");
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
