#include "ondrel_wire.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fd_guard.h"
#include "monotonic_ms.h"
#include "path_setting.h"

namespace {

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

int Parse_Reply(const std::string& text, Wire_Reply& reply) {
    if (text.size() < 2 || text.compare(text.size() - 2, 2, ".\n") != 0 ||
        (text.size() > 2 && text[text.size() - 3] != '\n'))
        return -ECONNRESET;
    size_t nl = text.find('\n');
    std::string status = text.substr(0, nl);
    char* end = nullptr;
    errno = 0;
    long value = strtol(status.c_str(), &end, 10);
    if (status.empty() || *end || errno || value < -4095 || value > 0) return -EPROTO;
    reply.status = int(value);
    reply.fields.clear();
    size_t pos = nl + 1;
    while (pos < text.size() - 2) {
        size_t line_end = text.find('\n', pos);
        std::string line = text.substr(pos, line_end - pos);
        pos = line_end + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos) return -EPROTO;
        reply.fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return 0;
}

}  // namespace

int Ondrel_Home(std::string& home) { return Absolute_Path_Setting("ONDREL_HOME", ONDREL_HOME_DEFAULT, home); }

std::string Ondrel_Socket_Path(const std::string& home) { return home + "/ondrel.sock"; }
std::string Ondrel_Pid_Path(const std::string& home) { return home + "/ondrel.pid"; }

int Wire_Exchange(const std::string& home, const std::string& request, Wire_Reply& reply, int timeout_ms) {
    long long deadline = Monotonic_Ms() + timeout_ms;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string path = Ondrel_Socket_Path(home);
    if (path.size() >= sizeof addr.sun_path) return -ENAMETOOLONG;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    Fd_Guard sock(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!sock.Valid()) return -errno;
    if (connect(sock.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // A missing socket file means the same to a caller as a closed one.
        if (errno == ENOENT || errno == ECONNREFUSED) return -ECONNREFUSED;
        if (errno != EAGAIN && errno != EINPROGRESS) return -errno;
        if (int rc = Wait_For(sock.Get(), POLLOUT, deadline); rc != 0) return rc;
    }
    std::string line = request + "\n";
    size_t sent = 0;
    while (sent < line.size()) {
        if (int rc = Wait_For(sock.Get(), POLLOUT, deadline); rc != 0) return rc;
        ssize_t n = send(sock.Get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return errno == EPIPE ? -ECONNRESET : -errno;
        sent += size_t(n);
    }
    shutdown(sock.Get(), SHUT_WR);
    std::string text;
    char buf[4096];
    for (;;) {
        if (int rc = Wait_For(sock.Get(), POLLIN, deadline); rc != 0) return rc;
        ssize_t n = recv(sock.Get(), buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return errno == ECONNRESET ? -ECONNRESET : -errno;
        if (n == 0) break;
        text.append(buf, size_t(n));
        if (text.size() > ONDREL_MAX_REPLY) return -EMSGSIZE;
    }
    return Parse_Reply(text, reply);
}

std::string Wire_Format_Reply(int status, const std::map<std::string, std::string>& fields) {
    std::string text = std::to_string(status) + "\n";
    for (const auto& [key, value] : fields) text += key + "=" + value + "\n";
    return text + ".\n";
}
