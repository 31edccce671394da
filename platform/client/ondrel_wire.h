// The stand-in client's wire: one request line over its Unix socket, one
// reply that the daemon ends by closing the connection.
//
// Request: "<COMMAND>[ <argument>]\n".
// Reply:   "<status>\n" then "<key>=<value>\n" lines, then ".\n". status is
//          0 or a negative errno. A reply without the final "." line was cut
//          off (the daemon died while answering).
#ifndef ONDREL_WIRE_H
#define ONDREL_WIRE_H

#include <map>
#include <string>

enum {
    ONDREL_EXCHANGE_TIMEOUT_MS = 3000,  // one whole exchange: connect, send, reply
    ONDREL_MAX_REPLY = 65536,
};

struct Wire_Reply {
    int status = 0;
    std::map<std::string, std::string> fields;
};

// Where the client lives: $ONDREL_HOME, or the compiled-in
// ONDREL_HOME_DEFAULT when it is unset. 0, or -EINVAL when ONDREL_HOME is
// set but empty or relative (never replaced by the default).
int Ondrel_Home(std::string& home);
std::string Ondrel_Socket_Path(const std::string& home);
std::string Ondrel_Pid_Path(const std::string& home);

// Sends request and reads the reply within timeout_ms. Returns 0 with reply
// filled (reply.status is the daemon's own result), or a negative errno:
// -ECONNREFUSED when no daemon listens (no socket file included),
// -ETIMEDOUT when the reply does not come in time, -ECONNRESET when it is cut
// off, -EMSGSIZE when it is longer than ONDREL_MAX_REPLY, -EPROTO when it
// can't be read. Never raises SIGPIPE.
int Wire_Exchange(const std::string& home, const std::string& request, Wire_Reply& reply,
                  int timeout_ms = ONDREL_EXCHANGE_TIMEOUT_MS);

// Formats a reply for the daemon.
std::string Wire_Format_Reply(int status, const std::map<std::string, std::string>& fields);

#endif
