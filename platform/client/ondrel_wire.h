// The stand-in client's wire: request lines and replies over its Unix
// socket. One connection carries any number of exchanges, one at a time.
//
// Request: "<COMMAND>[ <argument>]\n" (at most ONDREL_MAX_REQUEST bytes).
// Reply:   "<status>\n" then "<key>=<value>\n" lines, then ".\n". status is
//          0 or a negative errno. A reply without the final "." line was cut
//          off (the daemon died while answering).
#ifndef ONDREL_WIRE_H
#define ONDREL_WIRE_H

#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>

enum {
    ONDREL_EXCHANGE_TIMEOUT_MS = 3000,  // one whole exchange: connect, send, reply
    ONDREL_MAX_REPLY = 65536,
    ONDREL_MAX_REQUEST = 8192,
};

struct Wire_Reply {
    int status = 0;
    std::map<std::string, std::string> fields;
};

// A connection to the daemon of one home, kept between exchanges. It is
// used only by the process that made it: after a fork the child makes its
// own.
struct Wire_Link {
    int fd = -1;
    pid_t owner = 0;
    std::string home;
    dev_t socket_dev = 0;  // the socket file it connected through
    ino_t socket_ino = 0;
};

// Whom a request may go to, told by the peer's credentials as the kernel
// took them when the connection was made (SO_PEERCRED): only the process
// pid, when it is not 0, and only a process of the user uid, when it is not
// uid_t(-1).
struct Wire_Peer {
    pid_t pid = 0;
    uid_t uid = uid_t(-1);
};

// Where the client lives: $ONDREL_HOME, or the compiled-in
// ONDREL_HOME_DEFAULT when it is unset. 0, or -EINVAL when ONDREL_HOME is
// set but empty or relative (never replaced by the default).
int Ondrel_Home(std::string& home);
std::string Ondrel_Socket_Path(const std::string& home);
std::string Ondrel_Pid_Path(const std::string& home);

// Sends request over link and reads the reply, all within timeout_ms. The
// link's connection is reused when it is still open to the same home's
// daemon and that home's socket file is still the one it connected
// through; otherwise (first use, another home, another process, a daemon
// that has closed it, because it stopped or was restarted, or a socket
// file that is gone or new, as when the home was deleted under a running
// daemon) a new one is made. A full listen backlog is retried until the
// time is up.
//
// A new connection never follows a symbolic link: the home is opened as a
// folder that is not a link, the socket's name in it is opened (O_PATH)
// without following one and must be a socket, and the connection goes
// through that descriptor, so it reaches the socket that was checked.
//
// When only names a process or a user, the request goes to that peer only:
// a connection to any other is closed, nothing is sent, and the result is
// -ESRCH.
//
// Returns 0 with reply filled (reply.status is the daemon's own result), or
// a negative errno, after which the connection is closed:
// -ECONNREFUSED when no daemon listens (no socket file, or a file there
// that is not a socket, included), -ELOOP when the socket's name is a
// symbolic link, -ENOTDIR when the home is one or is no folder,
// -ENAMETOOLONG when the socket path does not fit a socket address,
// -ETIMEDOUT when the daemon does not answer in time, -ECONNRESET when the
// reply is cut off, -EMSGSIZE when it is longer than ONDREL_MAX_REPLY,
// -EPROTO when it can't be read. Never raises SIGPIPE.
int Wire_Exchange(Wire_Link& link, const std::string& home, const std::string& request, Wire_Reply& reply,
                  int timeout_ms = ONDREL_EXCHANGE_TIMEOUT_MS, Wire_Peer only = {});

// Closes the link's connection, if it has one of this process's.
void Wire_Close(Wire_Link& link);

// The length of the complete reply at the start of text ("…\n.\n"), or 0
// while it is incomplete.
size_t Wire_Reply_Length(std::string_view text);

// Parses one complete reply; 0, -ECONNRESET when it lacks its final "."
// line, or -EPROTO.
int Wire_Parse_Reply(std::string_view text, Wire_Reply& reply);

// Formats a reply for the daemon.
std::string Wire_Format_Reply(int status, const std::map<std::string, std::string>& fields);

#endif
