#include "daemon_loop.h"

#include <cerrno>
#include <csignal>
#include <iterator>
#include <list>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "daemon_handlers.h"
#include "fd_guard.h"
#include "monotonic_ms.h"
#include "ondrel_wire.h"

namespace {

enum {
    kRequestLineMs = 1000,  // from a request's first byte to its line feed
    kIdleMs = 30000,        // a kept connection with nothing to do
    kMaxConnections = 128,
    kPollMs = 250,          // how often the loop looks at the stop flag and the deadlines
};

volatile sig_atomic_t g_stop = 0;

void On_Signal(int) { g_stop = 1; }

struct Connection {
    Fd_Guard fd;
    bool trusted = false;  // root or the client's own user: takes every command
    std::string in, out;
    long long line_deadline = 0;  // 0 while no request is partly read
    long long last_active = 0;
};

// Sends what the connection's answer has left, as far as the peer takes it
// now; false when the peer is gone.
bool Flush(Connection& c, long long now) {
    while (!c.out.empty()) {
        ssize_t n = send(c.fd.Get(), c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        if (n <= 0) return false;
        c.out.erase(0, size_t(n));
        c.last_active = now;
    }
    return true;
}

// Reads what the peer has sent and answers its complete requests, one at a
// time; false when the connection is to be closed.
bool Serve(Daemon& daemon, Connection& c, short revents, long long now) {
    if (revents & POLLIN) {
        char buf[4096];
        ssize_t n = recv(c.fd.Get(), buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
        if (n > 0) {
            if (c.in.empty()) c.line_deadline = now + kRequestLineMs;
            c.in.append(buf, size_t(n));
            c.last_active = now;
        }
    } else if (revents & (POLLHUP | POLLERR)) {
        return false;
    }
    // Requests sent one after the other are answered in turn, as long as
    // each answer goes out at once.
    if (!Flush(c, now)) return false;
    while (c.out.empty()) {
        size_t nl = c.in.find('\n');
        if (nl == std::string::npos) {
            if (c.in.size() >= ONDREL_MAX_REQUEST) return false;
            break;
        }
        c.out = Daemon_Answer(daemon, c.in.substr(0, nl), c.trusted);
        c.in.erase(0, nl + 1);
        c.line_deadline = c.in.empty() ? 0 : now + kRequestLineMs;
        if (!Flush(c, now)) return false;
        if (daemon.dying || daemon.stop_after_reply) return true;
    }
    if (c.line_deadline && now >= c.line_deadline) return false;  // too slow a peer
    return c.out.size() || c.in.size() || now - c.last_active < kIdleMs;
}

// Whether the peer of a new connection is root or the client's own user,
// as the kernel kept its credentials when it connected.
bool Trusted_Peer(int fd) {
    ucred peer = {};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && (peer.uid == 0 || peer.uid == geteuid());
}

}  // namespace

void Stop_On_Signals() {
    struct sigaction sa = {};
    sa.sa_handler = On_Signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
}

int Serve_Connections(Daemon& daemon, int listener) {
    std::list<Connection> open;
    while (!g_stop && !daemon.stop_after_reply) {
        if (daemon.hang_seconds) {
            unsigned seconds = daemon.hang_seconds;
            daemon.hang_seconds = 0;
            // Said first, so that whoever asked knows when it has begun.
            Daemon_Log("hangs for " + std::to_string(seconds) + " seconds, as asked");
            sleep(seconds);
            continue;
        }
        std::vector<pollfd> fds = {{listener, short(open.size() < kMaxConnections ? POLLIN : 0), 0}};
        for (const Connection& c : open) fds.push_back({c.fd.Get(), short(c.out.empty() ? POLLIN : POLLOUT), 0});
        if (poll(fds.data(), fds.size(), kPollMs) < 0 && errno != EINTR) return -errno;
        long long now = Monotonic_Ms();
        size_t i = 1;
        for (auto it = open.begin(); it != open.end(); ++i) {
            bool keep = Serve(daemon, *it, fds[i].revents, now);
            if (daemon.dying) return kServedUntilItDied;
            if (daemon.stop_after_reply) break;
            it = keep ? std::next(it) : open.erase(it);
        }
        while (fds[0].revents & POLLIN && open.size() < kMaxConnections) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) break;
            ++daemon.connections;
            open.emplace_back();
            open.back().fd.Reset(fd);
            open.back().trusted = Trusted_Peer(fd);
            open.back().last_active = now;
            Serve(daemon, open.back(), POLLIN, now);
            if (daemon.dying) return kServedUntilItDied;
        }
    }
    return 0;
}
