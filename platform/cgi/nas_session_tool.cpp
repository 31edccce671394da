// nas-session: creates, lists and revokes login sessions (stands in for the
// NAS login). Only "create" ever prints a token.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "comma_list.h"
#include "session_store.h"

namespace {

std::string g_store;

// A sentence for a failure to use the store.
std::string Store_Problem(int rc) {
    switch (rc) {
    case -EPERM:
        return "refusing the session store " + g_store +
               ": its group or others may write it, or it belongs to neither you nor root";
    case -ENOTDIR:
        return "refusing the session store " + g_store + ": it is not a folder, or is a symbolic link";
    default:
        return "cannot use the session store " + g_store + ": " + strerror(-rc);
    }
}

int Usage() {
    fputs("usage: nas-session create --user NAME [--apps APP[,APP...]] [--ttl SECONDS]\n"
          "       nas-session list\n"
          "       nas-session revoke ID|TOKEN\n"
          "The store is $NAS_SESSION_STORE, or " NAS_SESSION_STORE_DEFAULT " when unset; create makes a\n"
          "missing one 0750 with group $ORVANE_WEB_GROUP, or " NAS_SESSION_GROUP_DEFAULT " when unset.\n",
          stderr);
    return 2;
}

// Makes a missing store (and its missing parents, 0755) 0750 with the web
// server's group, $ORVANE_WEB_GROUP or the platform's when it is unset or
// empty (root's program reads the same setting), so that the web server
// can revive the sessions put there. The store is made 0700 and opened to
// the group only once it has the group. A store that exists is left as it
// is, for Session_Create to judge. 0, or 1 after saying why on stderr.
int Make_Missing_Store() {
    struct stat st;
    if (lstat(g_store.c_str(), &st) == 0 || errno != ENOENT) return 0;
    const char* setting = getenv("ORVANE_WEB_GROUP");
    std::string name = setting && *setting ? setting : NAS_SESSION_GROUP_DEFAULT;
    const group* web_group = getgrnam(name.c_str());
    if (!web_group) {
        fprintf(stderr, "nas-session: no group %s for the new session store %s (set ORVANE_WEB_GROUP to the web server's group)\n",
                name.c_str(), g_store.c_str());
        return 1;
    }
    gid_t gid = web_group->gr_gid;
    int made = Session_Make_Parents(g_store);
    if (made == 0 && mkdir(g_store.c_str(), 0700) != 0) made = -errno;
    if (made == -EEXIST) return 0;
    if (made != 0) {
        fprintf(stderr, "nas-session: cannot make the session store %s: %s\n", g_store.c_str(), strerror(-made));
        return 1;
    }
    if (chown(g_store.c_str(), uid_t(-1), gid) != 0 || chmod(g_store.c_str(), 0750) != 0) {
        int error = errno;
        rmdir(g_store.c_str());
        fprintf(stderr, "nas-session: cannot give the new session store %s to group %s: %s\n", g_store.c_str(),
                name.c_str(), strerror(error));
        return 1;
    }
    return 0;
}

int Create(int argc, char** argv) {
    std::string user, apps = "orvane";
    long long ttl = 8 * 3600;
    for (int i = 2; i < argc; ++i) {
        if (i + 1 >= argc) return Usage();
        std::string flag = argv[i], value = argv[++i];
        if (flag == "--user") {
            user = value;
        } else if (flag == "--apps") {
            apps = value;
        } else if (flag == "--ttl") {
            char* end = nullptr;
            ttl = strtoll(value.c_str(), &end, 10);
            if (value.empty() || *end) return Usage();
        } else {
            return Usage();
        }
    }
    if (user.empty()) return Usage();
    if (Make_Missing_Store() != 0) return 1;
    std::string token;
    int rc = Session_Create(user, Split_Commas(apps), ttl, token);
    if (rc != 0) {
        if (rc == -EINVAL) fputs("nas-session: cannot create session: bad user, application or lifetime\n", stderr);
        else fprintf(stderr, "nas-session: %s\n", Store_Problem(rc).c_str());
        return 1;
    }
    printf("%s\n", token.c_str());
    return 0;
}

int List() {
    std::vector<Session_Record> sessions;
    if (int rc = Session_List(sessions); rc != 0) {
        fprintf(stderr, "nas-session: %s\n", Store_Problem(rc).c_str());
        return 1;
    }
    long long now = (long long)time(nullptr);
    for (const Session_Record& s : sessions) {
        time_t expires = time_t(s.expires);
        char when[32] = "?";
        tm utc;
        if (gmtime_r(&expires, &utc)) strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
        printf("%s %s %s %s%s\n", s.id.c_str(), s.user.c_str(), when, Join_Commas(s.apps).c_str(),
               s.expires <= now ? " expired" : "");
    }
    return 0;
}

int Revoke(const char* which) {
    int rc = Session_Revoke(which);
    if (rc == 0) return 0;
    fprintf(stderr, "nas-session: %s\n", rc == -ENOENT ? "no such session" : "not a session id or token");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    if (Session_Store_Dir(g_store) != 0) {
        fputs("nas-session: NAS_SESSION_STORE must be an absolute path (it is set but empty or relative)\n", stderr);
        return 2;
    }
    std::string command = argv[1];
    if (command == "create") return Create(argc, argv);
    if (command == "list" && argc == 2) return List();
    if (command == "revoke" && argc == 3) return Revoke(argv[2]);
    return Usage();
}
