// Log_Time: the time of a log line, UTC in ISO 8601 to the second
// ("2026-12-21T10:00:00Z"), so that a reader can tell today's lines from
// old ones whatever the machine's time zone.
#ifndef PLATFORM_LOG_TIME_H
#define PLATFORM_LOG_TIME_H

#include <ctime>
#include <string>

std::string Log_Time(time_t when = time(nullptr));

#endif
