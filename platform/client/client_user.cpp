#include "client_user.h"

#include <cerrno>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The user that root runs the client as, by name; 0 or -EINVAL.
int Setting_Name(std::string& name) {
    const char* setting = getenv("ONDREL_USER");
    name = setting ? setting : ONDREL_USER_DEFAULT;
    if (name.empty() || name[0] == '-' || name.find_first_of("/:\n") != std::string::npos) return -EINVAL;
    return 0;
}

// The passwd entry of name, which must be no root; 0, -EINVAL or -EPERM.
int Look_Up(const std::string& name, uid_t& uid, gid_t& gid) {
    passwd entry, *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return -EINVAL;
    if (found->pw_uid == 0) return -EPERM;
    uid = found->pw_uid;
    gid = found->pw_gid;
    return 0;
}

}  // namespace

int Client_Uid(uid_t& uid) {
    uid = geteuid();
    if (uid != 0) return 0;
    std::string name;
    gid_t gid;
    if (int rc = Setting_Name(name); rc != 0) return rc;
    return Look_Up(name, uid, gid);
}

int Client_Launch_User(Client_User& user) {
    user = Client_User();
    user.name = "uid " + std::to_string(geteuid());
    if (geteuid() != 0) return 0;
    if (int rc = Setting_Name(user.name); rc != 0) return rc;
    if (int rc = Look_Up(user.name, user.uid, user.gid); rc != 0) return rc;
    user.drop = true;
    int count = 64;
    for (;;) {
        user.groups.resize(size_t(count));
        int asked = count;
        if (getgrouplist(user.name.c_str(), user.gid, user.groups.data(), &count) >= 0) break;
        if (count <= asked) count = asked * 2;
    }
    user.groups.resize(size_t(count));
    return 0;
}

int Drop_To_Client_User(const Client_User& user) {
    if (!user.drop) return 0;
    if (setgroups(user.groups.size(), user.groups.data()) != 0) return -errno;
    if (setresgid(user.gid, user.gid, user.gid) != 0 || setresuid(user.uid, user.uid, user.uid) != 0) return -errno;
    uid_t real, effective, saved;
    if (setuid(0) == 0 || getresuid(&real, &effective, &saved) != 0 || real != user.uid || effective != user.uid ||
        saved != user.uid)
        return -EPERM;  // root could come back: launch nothing
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -errno;
    return 0;
}
