// The PING probe, run as the web server's user.
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client_parts.h"
#include "fd_guard.h"
#include "monotonic_ms.h"
#include "platform_contract.h"
#include "socket_file.h"
#include "unix_address.h"

namespace {

enum { kAnswerMs = 3000 };

}  // namespace

// In the probe: the name is opened without following it and must be a
// socket, which is reached through that descriptor, so nothing swapped in
// meanwhile is reached; its server must run as the client's user before it
// is sent anything: the client's user, or the web server's, as whom a
// request launches it.
int Ping_Probe(const std::string& path, uid_t client_uid, uid_t web_uid) {
    Fd_Guard target;
    struct stat st;
    size_t slash = path.rfind('/');
    int opened = Open_Socket_File(path.substr(0, slash), path.c_str() + slash + 1, target, st);
    if (opened == -ENOTSOCK || opened == -ELOOP) {
        printf("%o", unsigned(st.st_mode));
        return kNotSocket;
    }
    if (opened != 0) {
        errno = -opened;
        return Print_Errno(kNoConnect);
    }
    Fd_Guard sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr;
    if (!sock.Valid() || Socket_File_Address(target.Get(), addr) != 0) return Print_Errno(kNoConnect);
    // A server whose backlog is full makes connect wait: as long as a reply.
    timeval bound = {kAnswerMs / 1000, 0};
    setsockopt(sock.Get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    long long deadline = Monotonic_Ms() + kAnswerMs;
    if (connect(sock.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return errno == EAGAIN || errno == EINPROGRESS ? kSilent : Print_Errno(kNoConnect);
    ucred peer = {};
    socklen_t size = sizeof peer;
    if (getsockopt(sock.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return Print_Errno(kNoConnect);
    if (peer.uid != client_uid && peer.uid != web_uid) {
        printf("%u %d", unsigned(peer.uid), int(peer.pid));
        return kOtherUser;
    }
    const std::string request = std::string(kClientPing) + "\n";
    if (send(sock.Get(), request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return kSilent;
    size_t got = 0;
    for (long long left; (left = deadline - Monotonic_Ms()) > 0;) {
        pollfd ready = {sock.Get(), POLLIN, 0};
        if (poll(&ready, 1, int(left)) <= 0) continue;
        char buf[256];
        ssize_t n = read(sock.Get(), buf, sizeof buf);
        if (n <= 0) return got > 0 ? kAnswered : kSilent;
        got += size_t(n);
        for (ssize_t i = 0; i < n; ++i)
            if (buf[i] == '\n') return kAnswered;
    }
    return kSilent;
}
