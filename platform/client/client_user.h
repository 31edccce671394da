// Who the client runs as. A caller that is not root launches it as itself.
// Root launches it as $ONDREL_USER, else ONDREL_USER_DEFAULT (the web
// server's user): the launched process takes that user's groups, group and
// user for good (and no new privileges) before it opens anything, so every
// file that the client makes is that user's, and nothing that reaches its
// socket acts as root. When root starts and ONDREL_USER is set but empty or
// not a plain name, or names no user, the start fails with -EINVAL; when it
// names root, -EPERM. Nothing runs as root then.
//
// A start asks only a socket served by that user whether the client runs.
#ifndef ONDREL_CLIENT_USER_H
#define ONDREL_CLIENT_USER_H

#include <sys/types.h>

#include "user_identity.h"

struct Client_User {
    bool drop = false;       // root launches: the client becomes this user
    User_Identity identity;  // its name is also the log's start line's
};

// The client's uid: the caller's own, or for root that of the user named
// (its passwd entry only, no groups). 0, -EINVAL or -EPERM.
int Client_Uid(uid_t& uid);

// All that a launch needs: for root, also that user's group and every group
// it belongs to. 0 with user filled, -EINVAL or -EPERM.
int Client_Launch_User(Client_User& user);

// In the launched process: becomes user for good, or stays the caller when
// that is not root. Only async-signal-safe calls. 0 or a negative errno.
int Drop_To_Client_User(const Client_User& user);

#endif
