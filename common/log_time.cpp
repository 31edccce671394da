/*
 * Writes and reads back log times through one shared form, in UTC both ways; the reader checks a
 * line's shape before parsing it.
 */
#include "log_time.h"

#include <cstring>

namespace {

const char kLogTimeForm[] = "%Y-%m-%dT%H:%M:%SZ";

}  // namespace

std::string Log_Time(time_t when) {
    tm utc = {};
    char text[32];
    if (!gmtime_r(&when, &utc) || strftime(text, sizeof text, kLogTimeForm, &utc) == 0) return "?";
    return text;
}

bool Log_Line_Dated(const std::string& line) {
    const char* form = "dddd-dd-ddTdd:dd:ddZ ";
    if (line.size() < 21) return false;
    for (size_t i = 0; i < 21; ++i)
        if (form[i] == 'd' ? !(line[i] >= '0' && line[i] <= '9') : line[i] != form[i]) return false;
    return true;
}

time_t Log_Line_Time(const std::string& line) {
    if (!Log_Line_Dated(line)) return 0;
    struct tm when;
    memset(&when, 0, sizeof when);
    // A line can have the right shape and still name no date: month 13 passes the digit check,
    // fails here and gives 0.
    if (!strptime(line.c_str(), kLogTimeForm, &when)) return 0;
    return timegm(&when);
}
