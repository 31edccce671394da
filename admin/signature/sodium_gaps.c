// What Debian 11's libsodium.a asks of the C library above the package's
// floor, defined in root's program instead, so that the program loads on a
// C library older than glibc 2.25: getrandom, which libsodium's random
// generator calls, and __explicit_bzero_chk, which sodium_memzero calls
// (libsodium was built with _FORTIFY_SOURCE). The verifier never seeds or
// reads the random generator (it never calls sodium_init, whose only work
// for it would be choosing faster code); getrandom is still the real call,
// through the system call, should anything reach it.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

ssize_t getrandom(void* buffer, size_t length, unsigned int flags);
void __explicit_bzero_chk(void* dest, size_t length, size_t dest_length);

ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
#ifdef SYS_getrandom
    return syscall(SYS_getrandom, buffer, length, flags);
#else
    (void)buffer, (void)length, (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

// Zeroes length bytes at dest, in a way that the compiler cannot drop as a
// store never read; like the C library's, it aborts when they overrun
// dest's dest_length bytes.
void __explicit_bzero_chk(void* dest, size_t length, size_t dest_length) {
    if (length > dest_length) abort();
    memset(dest, 0, length);
    __asm__ __volatile__("" : : "r"(dest) : "memory");
}
