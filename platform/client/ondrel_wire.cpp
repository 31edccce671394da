#include "ondrel_wire.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fd_guard.h"
#include "key_value_line.h"
#include "monotonic_ms.h"
#include "path_setting.h"
#include "platform_contract.h"
#include "socket_file.h"
#include "unix_address.h"

namespace {

constexpr int kBacklogRetryMs = 5;

// Waits for events on fd until the deadline; 0, or a negative errno.
int Wait_For(int fd, short events, long long deadline) {
    for (;;) {
        long long left = deadline - Monotonic_Ms();
        if (left <= 0) return -ETIMEDOUT;
        pollfd pfd = {fd, events, 0};
        int ready = poll(&pfd, 1, int(left));
        if (ready > 0) return 0;
        if (ready == 0) return -ETIMEDOUT;
        if (errno != EINTR) return -errno;
    }
}

// A kept connection is usable when the daemon has neither closed it nor
// sent anything unasked.
bool Still_Open(int fd) {
    pollfd pfd = {fd, POLLIN, 0};
    return poll(&pfd, 1, 0) == 0;
}

// The socket file at its name in the home, told by its device and inode
// (a link there is itself, never what it names); false when there is none.
bool Socket_File_Now(const std::string& home, dev_t& dev, ino_t& ino) {
    struct stat st;
    if (lstat(Ondrel_Socket_Path(home).c_str(), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

// A kept connection still goes through the home's socket file.
bool Same_Socket_File(const Wire_Link& link) {
    dev_t dev;
    ino_t ino;
    return Socket_File_Now(link.home, dev, ino) && dev == link.socket_dev && ino == link.socket_ino;
}

// Opens the home's socket file to connect through, following no symbolic
// link (socket_file.h). 0 with socket_file and its st, or a negative errno
// as Wire_Exchange says.
int Open_Home_Socket(const std::string& home, Fd_Guard& socket_file, struct stat& st) {
    int rc = Open_Socket_File(home, kClientSocketName, socket_file, st);
    return rc == -ENOENT || rc == -ENOTSOCK ? -ECONNREFUSED : rc;
}

// Connects to the socket file that Open_Home_Socket checked, through its
// descriptor; fills st with that file's.
int Connect(const std::string& home, long long deadline, Fd_Guard& sock, struct stat& st) {
    sockaddr_un addr;
    // No daemon listens at a path that does not fit a socket address.
    if (int rc = Unix_Address(Ondrel_Socket_Path(home), addr); rc != 0) return rc;
    Fd_Guard socket_file;
    if (int rc = Open_Home_Socket(home, socket_file, st); rc != 0) return rc;
    if (int rc = Socket_File_Address(socket_file.Get(), addr); rc != 0) return rc;
    sock.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!sock.Valid()) return -errno;
    for (;;) {
        if (connect(sock.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
        // A socket file that nobody listens on any more.
        if (errno == ENOENT || errno == ECONNREFUSED) return -ECONNREFUSED;
        if (errno == EINPROGRESS) return Wait_For(sock.Get(), POLLOUT, deadline);
        // A Unix socket answers a full listen backlog with EAGAIN: nothing
        // is in progress, so try again until the time is up.
        if (errno != EAGAIN && errno != EINTR) return -errno;
        if (Monotonic_Ms() + kBacklogRetryMs >= deadline) return -ETIMEDOUT;
        Pause_Ms(kBacklogRetryMs);
    }
}

// Whether the connection's peer is one that only allows (see Wire_Peer).
bool Peer_Allowed(int fd, const Wire_Peer& only) {
    if (only.pid == 0 && only.uid == uid_t(-1)) return true;
    // The kernel keeps the peer's credentials as they were when the
    // connection was made, so only a call that names its peer pays for asking.
    ucred peer = {};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return (only.pid == 0 || peer.pid == only.pid) && (only.uid == uid_t(-1) || peer.uid == only.uid);
}

int Send_All(int fd, const std::string& line, long long deadline) {
    size_t sent = 0;
    while (sent < line.size()) {
        if (int rc = Wait_For(fd, POLLOUT, deadline); rc != 0) return rc;
        ssize_t n = send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return errno == EPIPE ? -ECONNRESET : -errno;
        sent += size_t(n);
    }
    return 0;
}

int Receive_Reply(int fd, long long deadline, Wire_Reply& reply) {
    std::string text;
    char buf[4096];
    for (;;) {
        if (int rc = Wait_For(fd, POLLIN, deadline); rc != 0) return rc;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return errno == ECONNRESET ? -ECONNRESET : -errno;
        if (n == 0) return Wire_Parse_Reply(text, reply);  // closed: a cut-off reply
        text.append(buf, size_t(n));
        size_t length = Wire_Reply_Length(text);
        if (length > ONDREL_MAX_REPLY || (length == 0 && text.size() > ONDREL_MAX_REPLY)) return -EMSGSIZE;
        if (length == 0) continue;
        if (length != text.size()) return -EPROTO;  // more than one reply: not ours
        return Wire_Parse_Reply(text, reply);
    }
}

}  // namespace

int Ondrel_Home(std::string& home) { return Absolute_Path_Setting("ONDREL_HOME", ONDREL_HOME_DEFAULT, home); }

std::string Ondrel_Socket_Path(const std::string& home) { return Client_Path(home, kClientSocketName); }
std::string Ondrel_Pid_Path(const std::string& home) { return Client_Path(home, kClientPidName); }

void Wire_Close(Wire_Link& link) {
    if (link.fd >= 0 && link.owner == getpid()) close(link.fd);
    link.fd = -1;
}

int Wire_Exchange(Wire_Link& link, const std::string& home, const std::string& request, Wire_Reply& reply,
                  int timeout_ms, Wire_Peer only) {
    long long deadline = Monotonic_Ms() + timeout_ms;
    if (link.fd >= 0 && link.owner != getpid()) {  // the parent's: never shared
        close(link.fd);
        link.fd = -1;
    }
    if (link.fd >= 0 && (link.home != home || !Still_Open(link.fd) || !Same_Socket_File(link))) Wire_Close(link);
    if (link.fd < 0) {
        Fd_Guard sock;
        struct stat st;
        if (int rc = Connect(home, deadline, sock, st); rc != 0) return rc;
        link.fd = sock.Release();
        link.owner = getpid();
        link.home = home;
        link.socket_dev = st.st_dev;
        link.socket_ino = st.st_ino;
    }
    if (!Peer_Allowed(link.fd, only)) {
        Wire_Close(link);
        return -ESRCH;
    }
    int rc = Send_All(link.fd, request + "\n", deadline);
    if (rc == 0) rc = Receive_Reply(link.fd, deadline, reply);
    if (rc != 0) Wire_Close(link);
    return rc;
}

size_t Wire_Reply_Length(std::string_view text) {
    if (text.compare(0, 2, ".\n") == 0) return 2;
    size_t end = text.find("\n.\n");
    return end == std::string_view::npos ? 0 : end + 3;
}

int Wire_Parse_Reply(std::string_view text, Wire_Reply& reply) {
    size_t length = Wire_Reply_Length(text);
    if (length == 0 || length != text.size()) return -ECONNRESET;
    size_t nl = text.find('\n');
    std::string status(text.substr(0, nl));
    char* end = nullptr;
    errno = 0;
    long value = strtol(status.c_str(), &end, 10);
    if (status.empty() || *end || errno || value < -4095 || value > 0) return -EPROTO;
    reply.status = int(value);
    reply.fields.clear();
    size_t pos = nl + 1;
    while (pos < text.size() - 2) {
        size_t line_end = text.find('\n', pos);
        std::string_view line = text.substr(pos, line_end - pos);
        pos = line_end + 1;
        std::string_view key, field;
        if (!Split_Key_Value(line, key, field)) return -EPROTO;
        reply.fields[std::string(key)] = std::string(field);
    }
    return 0;
}

std::string Wire_Format_Reply(int status, const std::map<std::string, std::string>& fields) {
    std::string text = std::to_string(status) + "\n";
    for (const auto& [key, value] : fields) text += key + "=" + value + "\n";
    return text + ".\n";
}
