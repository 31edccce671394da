// Split_Commas and Join_Commas: a list of names as one comma-separated text
// ("photos,orvane"), as session files and the nas-session command hold it.
#ifndef ORVANE_COMMON_COMMA_LIST_H
#define ORVANE_COMMON_COMMA_LIST_H

#include <string>
#include <string_view>
#include <vector>

// The parts of text between its commas, in order: n commas give n + 1
// parts, empty ones included. "" gives one empty part, "a,,b" gives "a",
// "" and "b", and "a," gives "a" and "". Nothing is trimmed.
std::vector<std::string> Split_Commas(std::string_view text);

// The items with a comma between each two: the inverse of Split_Commas for
// any non-empty list. No item may hold a comma; an empty list gives "".
std::string Join_Commas(const std::vector<std::string>& items);

#endif
