#include "monotonic_ms.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// Through the system call: the C library's clock_gettime is glibc 2.17
// (before, librt's), above the package's floor on i386, x86_64 and armhf.
long long Monotonic_Ms() {
    timespec ts;
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void Pause_Ms(int ms) {
    // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}
