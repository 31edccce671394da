/*
 * Converts between timespec and whole milliseconds for the clock and the sleep.
 */
#include "monotonic_ms.h"

#include <time.h>

long long Monotonic_Ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void Pause_Ms(int ms) {
    // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}
