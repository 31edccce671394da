// Split_Key_Value: one "key=value" line, as session files, the stand-in
// client's state file and replies, and the settings file's lines hold them.
#ifndef ORVANE_COMMON_KEY_VALUE_LINE_H
#define ORVANE_COMMON_KEY_VALUE_LINE_H

#include <string_view>

// Splits line at its first '=': key is the text before it, value all the
// text after it (which may hold more '='s). Either may be empty, and
// nothing is trimmed; callers that allow blanks around the '=' trim the
// parts. Returns false, changing neither, when line holds no '='. key and
// value are views into line.
bool Split_Key_Value(std::string_view line, std::string_view& key, std::string_view& value);

#endif
