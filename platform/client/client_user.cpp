#include "client_user.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "user_identity.h"

namespace {

// The user that root runs the client as, by name; 0 or -EINVAL.
int Setting_Name(std::string& name) {
    const char* setting = getenv("ONDREL_USER");
    name = setting ? setting : ONDREL_USER_DEFAULT;
    return name.empty() ? -EINVAL : 0;
}

// A lookup's result as this library gives it: no such user or a name that
// is no plain name is -EINVAL, root -EPERM.
int Client_Result(int rc, uid_t uid) {
    if (rc != 0) return -EINVAL;
    return uid == 0 ? -EPERM : 0;
}

}  // namespace

int Client_Uid(uid_t& uid) {
    uid = geteuid();
    if (uid != 0) return 0;
    std::string name;
    gid_t gid;
    if (int rc = Setting_Name(name); rc != 0) return rc;
    int rc = Look_Up_User_Id(name, uid, gid);
    return Client_Result(rc, uid);
}

int Client_Launch_User(Client_User& user) {
    user = Client_User();
    // The log's start line names the caller as root's start names the
    // user it drops to: by name, or by number when it has none.
    user.identity.name = User_Name_Of(geteuid());
    if (user.identity.name.empty()) user.identity.name = "uid " + std::to_string(geteuid());
    if (geteuid() != 0) return 0;
    std::string name;
    if (int rc = Setting_Name(name); rc != 0) return rc;
    int rc = Look_Up_User(name, user.identity);
    user.identity.name = name;
    if (int result = Client_Result(rc, user.identity.uid); result != 0) return result;
    user.drop = true;
    return 0;
}

int Drop_To_Client_User(const Client_User& user) {
    return user.drop ? Become_User(user.identity) : 0;
}
