// Log_Time: the time of a log line, UTC in ISO 8601 to the second
// ("2026-12-21T10:00:00Z"), so that a reader can tell today's lines from
// old ones whatever the machine's time zone.
#ifndef ORVANE_COMMON_LOG_TIME_H
#define ORVANE_COMMON_LOG_TIME_H

#include <ctime>
#include <string>

std::string Log_Time(time_t when = time(nullptr));

// Whether a log line starts with its time and a blank,
// "YYYY-MM-DDTHH:MM:SSZ " (its first 21 characters).
bool Log_Line_Dated(const std::string& line);

// The time that a dated line starts with; 0 for an undated line.
time_t Log_Line_Time(const std::string& line);

#endif
