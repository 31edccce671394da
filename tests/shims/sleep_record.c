/* Preloaded into orvane: sleep() returns at once and appends "sleep N" to
 * the call log named by ORVANE_CALL_LOG, so tests see the wait without
 * taking it. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((visibility("default"))) unsigned int sleep(unsigned int seconds) {
    const char* log = getenv("ORVANE_CALL_LOG");
    FILE* f = log ? fopen(log, "a") : NULL;
    if (f) {
        fprintf(f, "sleep %u\n", seconds);
        fclose(f);
    }
    return 0;
}
