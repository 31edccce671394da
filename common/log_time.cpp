/*
 * Formats a time as UTC text, or gives "?" when it cannot be converted.
 */
#include "log_time.h"

std::string Log_Time(time_t when) {
    tm utc = {};
    char text[32];
    if (!gmtime_r(&when, &utc) || strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) return "?";
    return text;
}
