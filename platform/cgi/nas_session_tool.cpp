// nas-session: creates, lists and revokes login sessions (stands in for the
// NAS login). Only "create" ever prints a token.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "comma_list.h"
#include "nas_session.h"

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
          "The store is $NAS_SESSION_STORE, or " NAS_SESSION_STORE_DEFAULT " when unset.\n",
          stderr);
    return 2;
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
