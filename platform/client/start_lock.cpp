#include "start_lock.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "close_from.h"
#include "fd_guard.h"
#include "group_access.h"
#include "monotonic_ms.h"
#include "open_regular.h"
#include "platform_contract.h"

namespace {

enum { kReapMs = 1000 };  // after its kill, how long the opener is waited for

// As whoever calls: the lock, made when missing, with the home's access. A
// file with more than one name is refused before the open as well, so that
// the reason is its names even where the caller may not open it.
int Open_Here(const char* path, const Group_Access& access) {
    struct stat st;
    if (fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) return -EMLINK;
    return With_Group_Access(Open_Regular_At(AT_FDCWD, path, O_RDONLY | O_CREAT, 0600), access);
}

// In the forked opener: sends result, and the descriptor with it when it
// is one. Only async-signal-safe calls.
void Send_Result(int channel, int result) {
    int error = result < 0 ? result : 0;
    msghdr message{};
    iovec part{&error, sizeof error};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))];
    if (result >= 0) {
        message.msg_control = room;
        message.msg_controllen = sizeof room;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(header), &result, sizeof result);
    }
    while (sendmsg(channel, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// What the opener sent within the deadline: a descriptor or a negative errno.
int Receive_Result(int channel, long long deadline) {
    pollfd wait_for{channel, POLLIN, 0};
    for (;;) {
        int left = int(deadline - Monotonic_Ms());
        if (left <= 0) return -ETIMEDOUT;
        int ready = poll(&wait_for, 1, left);
        if (ready > 0) break;
        if (ready < 0 && errno != EINTR) return -errno;
    }
    int error = -EIO;
    msghdr message{};
    iovec part{&error, sizeof error};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))];
    message.msg_control = room;
    message.msg_controllen = sizeof room;
    ssize_t got = recvmsg(channel, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got != ssize_t(sizeof error)) return -EIO;
    int fd = -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int)))
            memcpy(&fd, CMSG_DATA(header), sizeof fd);
    if (error < 0) {
        if (fd >= 0) close(fd);
        return error;
    }
    return fd >= 0 ? fd : -EIO;
}

// Ends the opener and reaps it without blocking on it: another user (the
// client's) may have stopped it.
void End_Opener(pid_t child) {
    kill(child, SIGKILL);
    long long until = Monotonic_Ms() + kReapMs;
    int status;
    while (waitpid(child, &status, WNOHANG) == 0 && Monotonic_Ms() < until) Pause_Ms(5);
}

}  // namespace

int Open_Start_Lock(const std::string& home, const Client_User& user, int timeout_ms) {
    const std::string path = Client_Path(home, kClientStartLockName);
    const Group_Access access = Group_Access_Of(home);
    if (!user.drop) return Open_Here(path.c_str(), access);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -errno;
    Fd_Guard ours(ends[0]), theirs(ends[1]);
    long long deadline = Monotonic_Ms() + timeout_ms;
    pid_t child = fork();
    if (child < 0) return -errno;
    if (child == 0) {
        // Nothing of root's goes with it: a session of its own, so no
        // controlling terminal; /dev/null for 0, 1 and 2; the channel at 3
        // and no other descriptor; not dumpable.
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        setsid();
        int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        int channel = fcntl(theirs.Get(), F_DUPFD_CLOEXEC, 3);
        if (null_fd < 0 || channel < 0 || dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0 || dup2(null_fd, 2) < 0) _exit(1);
        if (channel != 3 && dup3(channel, 3, O_CLOEXEC) < 0) _exit(1);
        Close_From(4);
        int result = Drop_To_Client_User(user);
        if (result == 0) result = Open_Here(path.c_str(), access);
        Send_Result(3, result);
        _exit(0);
    }
    theirs.Reset();
    int result = Receive_Result(ours.Get(), deadline);
    End_Opener(child);
    return result;
}
