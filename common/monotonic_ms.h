// Monotonic_Ms: milliseconds of CLOCK_MONOTONIC, for time bounds. Never
// goes back when the wall clock is set.
#ifndef ORVANE_COMMON_MONOTONIC_MS_H
#define ORVANE_COMMON_MONOTONIC_MS_H

long long Monotonic_Ms();

// Sleeps for ms milliseconds (a signal may end it early).
void Pause_Ms(int ms);

#endif
