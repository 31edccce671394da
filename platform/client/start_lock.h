// The start lock, <home>/ondrel.lock, an flock that serialises starts by
// several callers at once. It is the client's user's file: a caller that is
// not root opens it itself; root has a short-lived process that has become
// the client's user (in a session of its own, holding none of root's
// descriptors or its terminal) open it (Open_Regular_At: a link, a FIFO or a file with
// more than one name refused at once) and give it the home's mode and
// group, and takes only the descriptor it hands back. So root never opens
// a name in the home for it, and makes no file there that the web group
// may write.
#ifndef ONDREL_START_LOCK_H
#define ONDREL_START_LOCK_H

#include <string>

#include "client_user.h"

// A descriptor of the lock, read-only, not yet locked; or a negative errno
// (-ETIMEDOUT when the opening process gave no answer within timeout_ms).
int Open_Start_Lock(const std::string& home, const Client_User& user, int timeout_ms);

#endif
