// Next_Line: takes the next line off the front of text.
#ifndef ORVANE_COMMON_NEXT_LINE_H
#define ORVANE_COMMON_NEXT_LINE_H

#include <string_view>

// Sets line to the text up to the first line feed (without it), or to all
// of text when it has none, and removes that much (and the line feed) from
// text. Returns false, changing nothing, when text is empty.
inline bool Next_Line(std::string_view& text, std::string_view& line) {
    if (text.empty()) return false;
    size_t nl = text.find('\n');
    line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    return true;
}

#endif
