// User_Identity: who a user is, as a process that becomes that user needs
// it: uid, primary group and every group the user is a member of, from the
// C library's user and group database (NSS, the files module on a NAS).
#ifndef ORVANE_USER_IDENTITY_H
#define ORVANE_USER_IDENTITY_H

#include <string>
#include <sys/types.h>
#include <vector>

struct User_Identity {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // the primary group included
};

// 0 with identity filled; -ENOENT when no user has that name, -EINVAL for a
// name that is empty, starts with '-' or holds '/', ':' or a line feed.
int Look_Up_User(const std::string& name, User_Identity& identity);

// The uid and primary group of the user of that name, from its passwd entry
// alone (no group list): 0, -ENOENT or -EINVAL as above.
int Look_Up_User_Id(const std::string& name, uid_t& uid, gid_t& gid);

// The gid of the group of that name: 0 with gid set, or -ENOENT.
int Look_Up_Group(const std::string& name, gid_t& gid);

// The name of the user with that uid, or "" when there is none.
std::string User_Name_Of(uid_t uid);
// The name of the group with that gid, or "" when there is none.
std::string Group_Name_Of(gid_t gid);

// Becomes identity for good: its groups, gid and uid, then checks that root
// cannot come back, then sets no_new_privs. 0, or a negative errno (the
// caller must then end without doing anything as the old user). Only
// async-signal-safe calls, so a child may call it between fork and exec.
int Become_User(const User_Identity& identity);

#endif
