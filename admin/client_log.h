// The client's log, as start quotes it when the client did not start. Root
// looks at its size with lstat only; what it appended is read by the web
// server's user.
#ifndef ORVANE_ADMIN_CLIENT_LOG_H
#define ORVANE_ADMIN_CLIENT_LOG_H

#include <string>
#include <sys/types.h>
#include <vector>

#include "settings.h"
#include "user_identity.h"

// The log's size in bytes; 0 when it is missing or not a regular file.
off_t Log_Size(const Admin_Settings& settings);

// The last 10 lines that the client appended after the log was from bytes
// long (of the whole log when it was trimmed meanwhile), read with a
// no-follow, non-blocking open, at most 64 KiB, the launcher's own start
// lines left out; as the client wrote them, to be quoted (Quoted, say.h).
std::vector<std::string> Log_Since(const Admin_Settings& settings, const User_Identity& reader, off_t from);

#endif
