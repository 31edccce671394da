#include "web_server_seen.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "proc_info.h"
#include "read_small_file.h"
#include "say.h"

namespace {

// The numbers after "\nFIELD:\t" in a /proc status text.
std::vector<long> Status_Numbers(const std::string& status, const char* field) {
    std::vector<long> numbers;
    std::string key = std::string("\n") + field + ":";
    size_t at = status.find(key);
    if (at == std::string::npos) return numbers;
    const char* p = status.c_str() + at + key.size();
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p < '0' || *p > '9') break;
        char* end = nullptr;
        numbers.push_back(strtol(p, &end, 10));
        p = end;
    }
    return numbers;
}

bool Has(const std::vector<gid_t>& groups, gid_t gid) { return std::find(groups.begin(), groups.end(), gid) != groups.end(); }

std::string Setting_Named(const Admin_Settings& settings, const char* name) {
    return std::string(name) + ", " + Source_Words(settings, name);
}

}  // namespace

std::string Group_Names(const std::vector<gid_t>& groups) {
    std::string names;
    for (gid_t gid : groups) {
        std::string name = Group_Name_Of(gid);
        names += (names.empty() ? "" : " ") + (name.empty() ? std::to_string(gid) : name);
    }
    return names;
}

Web_Server_Kind Web_Server_Kind_Of(pid_t pid, std::string& comm) {
    comm = Read_Small_File(Proc_File(pid, "comm"));
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    Web_Server_Kind kind = Web_Server_Kind::None;
    if (comm == "lighttpd") kind = Web_Server_Kind::Lighttpd;
    else if (comm == "apache2") kind = Web_Server_Kind::Apache;
    else if (comm == "nginx") kind = Web_Server_Kind::Nginx;
    else if (comm == "fcgiwrap") kind = Web_Server_Kind::Fcgiwrap;
    else if (comm == "busybox") {
        std::string line = Read_Small_File(Proc_File(pid, "cmdline"));
        size_t first = line.find('\0');
        if (first != std::string::npos && line.compare(first + 1, 6, "httpd\0", 6) == 0) kind = Web_Server_Kind::Busybox_Httpd;
    } else if (comm == "httpd") {
        char exe[PATH_MAX];
        ssize_t n = readlink(Proc_File(pid, "exe").c_str(), exe, sizeof exe - 1);
        std::string path = n > 0 ? std::string(exe, size_t(n)) : "";
        kind = path.substr(path.rfind('/') + 1) == "busybox" ? Web_Server_Kind::Busybox_Httpd : Web_Server_Kind::Apache;
    }
    if (kind == Web_Server_Kind::None || Same_Mount_Namespace(pid) <= 0) return Web_Server_Kind::None;
    return kind;
}

bool Web_Server_Of(uid_t uid, Web_Server_Seen& seen) {
    if (uid == 0) return false;
    for (pid_t pid : Proc_Pids()) {
        std::string comm;
        Web_Server_Kind kind = Web_Server_Kind_Of(pid, comm);
        if (kind == Web_Server_Kind::None) continue;
        std::string status = Read_Small_File(Proc_File(pid, "status"));
        std::vector<long> uids = Status_Numbers(status, "Uid"), gids = Status_Numbers(status, "Gid");
        if (uids.size() < 2 || gids.size() < 2 || uids[1] != long(uid)) continue;
        seen.pid = pid;
        seen.busybox = kind == Web_Server_Kind::Busybox_Httpd;
        seen.program = seen.busybox ? "httpd" : comm;
        seen.identity = User_Identity();
        seen.identity.name = User_Name_Of(uid);
        if (seen.identity.name.empty()) seen.identity.name = std::to_string(uid);
        seen.identity.uid = uid;
        seen.identity.gid = gid_t(gids[1]);
        seen.identity.groups.push_back(seen.identity.gid);
        for (long gid : Status_Numbers(status, "Groups"))
            if (!Has(seen.identity.groups, gid_t(gid))) seen.identity.groups.push_back(gid_t(gid));
        return true;
    }
    return false;
}

Server_Mismatch Compare_With_Web_Server(const Admin_Settings& settings) {
    Server_Mismatch m;
    const std::string install_user = settings.install.at("ORVANE_WEB_USER");
    const std::string install_group = settings.install.at("ORVANE_WEB_GROUP");
    uid_t uid;
    gid_t gid;
    if (Look_Up_User_Id(install_user, uid, gid) == 0 && Web_Server_Of(uid, m.server)) m.found = true;
    else if (Look_Up_User_Id(settings.web_user, uid, gid) == 0 && Web_Server_Of(uid, m.server)) m.found = true;
    if (!m.found) return m;
    const Web_Server_Seen& s = m.server;
    const std::string server = "the running " + s.program + " (pid " + std::to_string(s.pid) + ")";
    const std::string runs_as = s.identity.name + " with the groups " + Group_Names(s.identity.groups);
    // Whether a user and group agree with the server's credentials.
    auto agree = [&](const std::string& user, const std::string& group) {
        uid_t u;
        gid_t g, w;
        return Look_Up_User_Id(user, u, g) == 0 && u == s.identity.uid && Look_Up_Group(group, w) == 0 &&
               Has(s.identity.groups, w);
    };
    std::vector<std::string> web_overrides;
    for (const std::string& name : settings.overrides)
        if (name == "ORVANE_WEB_USER" || name == "ORVANE_WEB_GROUP") web_overrides.push_back(name);

    if (agree(settings.web_user, settings.web_group)) {
        if (web_overrides.empty() || agree(install_user, install_group)) return m;
        std::string words, names;
        for (const std::string& name : settings.overrides) {
            words += " " + name + "=" + Shell_Quote(Value_Of(settings, name));
            names += (names.empty() ? "" : " and ") + name;
        }
        m.keep_what = names + " come from this shell only, and " + server + " serves orvane as " + runs_as +
                      ", as they say; a start at boot, with a bare environment, would take the install's own " +
                      install_user + " and " + install_group + " and fail";
        m.keep_fix = Shell_Quote(settings.init_script) + " setup" + words + " # keeps them for every call";
        return m;
    }

    std::vector<std::string> parts;
    User_Identity user;
    bool user_known = Look_Up_User(settings.web_user, user) == 0;
    gid_t web_gid = 0;
    bool group_known = Look_Up_Group(settings.web_group, web_gid) == 0;
    if (!user_known)
        parts.push_back("there is no user " + settings.web_user + " (" + Setting_Named(settings, "ORVANE_WEB_USER") + ")");
    else if (user.uid != s.identity.uid)
        parts.push_back("the web server's user " + settings.web_user + " (" + Setting_Named(settings, "ORVANE_WEB_USER") +
                        ") is not the user of " + server + ", " + s.identity.name);
    if (!group_known)
        parts.push_back("there is no group " + settings.web_group + " (" + Setting_Named(settings, "ORVANE_WEB_GROUP") + ")");
    else if (!Has(s.identity.groups, web_gid))
        parts.push_back(server + " runs without the web group " + settings.web_group + " (" +
                        Setting_Named(settings, "ORVANE_WEB_GROUP") + ")");
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ", and ") + part;
    m.what = joined + "; " + server + " serves orvane as " + runs_as +
             ", so it could not use what these settings give the web group (every request would get 5000 or 5401 "
             "Permission denied (-13))";
    if (!web_overrides.empty()) {
        m.from_environment = true;
        std::string names;
        for (const std::string& name : web_overrides) names += " " + name;
        m.fix = "unset" + names + " # this shell's settings; the install's own are " + install_user + " and " + install_group;
        return m;
    }
    // The install's own settings differ from the server that serves it.
    const std::string init = Shell_Quote(settings.init_script);
    std::string primary = Group_Name_Of(s.identity.gid);
    if (!group_known && !primary.empty()) {
        m.fix = init + " setup ORVANE_WEB_GROUP=" + primary + " # the group of " + server;
    } else if (user_known && user.uid == s.identity.uid && group_known && Has(user.groups, web_gid)) {
        // The group file puts the server's user in the group; the server
        // itself dropped it, or started before the user joined it.
        m.fix = s.busybox && s.program == "httpd"
                    ? "# restart that httpd with -u " + s.identity.name + ":" + settings.web_group +
                          ", as busybox httpd -u USER keeps only USER's own group"
                    : "# restart that " + s.program + ", so that it runs with the groups of " + s.identity.name +
                          ", which include " + settings.web_group;
    } else if (user_known && user.uid == s.identity.uid && group_known) {
        m.fix = "usermod -a -G " + settings.web_group + " " + s.identity.name + " # then restart the web server";
    } else {
        m.fix = init + " setup ORVANE_WEB_USER=" + s.identity.name +
                (primary.empty() ? std::string() : " ORVANE_WEB_GROUP=" + primary) + " # the user of " + server;
    }
    return m;
}
