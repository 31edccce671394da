/*
 * Looks up users and groups in the C library's database and turns the process into a chosen user.
 * Look_Up_User builds the identity that Become_User applies. The database entries point into local
 * buffers, so results are copied out before each function returns.
 */
#include "user_identity.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

int Look_Up_User_Id(const std::string& name, uid_t& uid, gid_t& gid) {
    if (name.empty() || name[0] == '-' || name.find_first_of("/:\n") != std::string::npos) return -EINVAL;
    passwd entry, *found = nullptr;
    std::vector<char> buffer(16384);
    // A failed lookup and a missing user both give -ENOENT.
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return -ENOENT;
    uid = found->pw_uid;
    gid = found->pw_gid;
    return 0;
}

int Look_Up_User(const std::string& name, User_Identity& identity) {
    identity = User_Identity();
    identity.name = name;
    if (int rc = Look_Up_User_Id(name, identity.uid, identity.gid); rc != 0) return rc;
    // When the list is too short, getgrouplist fails and sets count to the number needed, which
    // the loop then doubles: 100 groups do not fit in 64, so the next try has room for 200.
    for (int count = 64;; count *= 2) {
        identity.groups.resize(size_t(count));
        int asked = count;
        if (getgrouplist(name.c_str(), identity.gid, identity.groups.data(), &count) >= 0) {
            identity.groups.resize(size_t(count));
            return 0;
        }
        // Should count come back no larger, the old size is restored, so the next try still
        // doubles it, 64 to 128.
        if (count <= asked) count = asked;
        if (count > 65536) return -E2BIG;
    }
}

int Look_Up_Group(const std::string& name, gid_t& gid) {
    group entry, *found = nullptr;
    std::vector<char> buffer(65536);
    if (name.empty() || getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return -ENOENT;
    gid = found->gr_gid;
    return 0;
}

std::string User_Name_Of(uid_t uid) {
    passwd entry, *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return "";
    return found->pw_name;
}

std::string Group_Name_Of(gid_t gid) {
    group entry, *found = nullptr;
    std::vector<char> buffer(65536);
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return "";
    return found->gr_name;
}

int Become_User(const User_Identity& identity) {
    // Groups and gid change before the uid, because after setuid to an ordinary user the process
    // may no longer change them.
    if (setgroups(identity.groups.size(), identity.groups.data()) != 0) return -errno;
    if (setgid(identity.gid) != 0 || setuid(identity.uid) != 0) return -errno;
    // No way back: neither the real, effective nor saved ids may be root's.
    uid_t r, e, s;
    gid_t rg, eg, sg;
    if (getresuid(&r, &e, &s) != 0 || getresgid(&rg, &eg, &sg) != 0) return -errno;
    if (r != identity.uid || e != identity.uid || s != identity.uid) return -EPERM;
    if (rg != identity.gid || eg != identity.gid || sg != identity.gid) return -EPERM;
    // Tries to become root on purpose: success means the change did not hold. An identity that is
    // root itself skips this test.
    if (identity.uid != 0 && setuid(0) == 0) return -EPERM;
    // From here on, execve grants no privileges through set-uid or set-gid files.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -errno;
    return 0;
}
