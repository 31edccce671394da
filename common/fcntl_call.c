// fcntl on the 32-bit builds through the system call itself. glibc 2.28
// gave fcntl, and fcntl64 (which _FILE_OFFSET_BITS=64 makes every call),
// a new symbol version that an older C library lacks, so a program that
// calls them does not load there. The link wraps both names
// (-Wl,--wrap=fcntl,--wrap=fcntl64) to these, which hand the command and
// its argument to fcntl64(2) as they stand: that call takes every command,
// the lock commands of 64-bit offsets (F_GETLK64 and the like, on a
// struct flock64) and the others alike, on every kernel since 2.4.
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

int __wrap_fcntl(int fd, int cmd, ...);

// The argument is an int or a pointer, both a word on these builds; read as
// a pointer when the command takes none, it is ignored, as glibc does.
int __wrap_fcntl(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    return (int)syscall(SYS_fcntl64, fd, cmd, arg);
}

// The same call under the other name.
int __wrap_fcntl64(int fd, int cmd, ...) __attribute__((alias("__wrap_fcntl")));
