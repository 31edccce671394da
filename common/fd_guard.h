// Fd_Guard: owns one file descriptor and closes it once, when it goes out
// of scope. It can be moved but not copied, so no two guards close the same
// descriptor.
#ifndef ORVANE_COMMON_FD_GUARD_H
#define ORVANE_COMMON_FD_GUARD_H

#include <unistd.h>

class Fd_Guard {
public:
    explicit Fd_Guard(int fd = -1) : fd_(fd) {}
    ~Fd_Guard() { Reset(); }
    Fd_Guard(const Fd_Guard&) = delete;
    Fd_Guard& operator=(const Fd_Guard&) = delete;
    Fd_Guard(Fd_Guard&& other) noexcept : fd_(other.Release()) {}
    Fd_Guard& operator=(Fd_Guard&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Hands the descriptor to the caller, who then closes it.
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

#endif
