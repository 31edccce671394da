// How root's program quotes a line of the client's log to the owner.
#ifndef ORVANE_ADMIN_LOG_QUOTE_H
#define ORVANE_ADMIN_LOG_QUOTE_H

#include <string>

// The line as plain text: each terminal escape sequence dropped whole
// (ESC [ ... final byte, ESC ] ... BEL or ESC \, ESC and one byte), tabs as
// blanks, every other control character dropped, no blanks at its end.
std::string Log_Line_Plain(const std::string& text);

// A plain line cut to at most `most` bytes (at a character's start), with
// a note that says so; a shorter line as it is.
std::string Log_Line_Cut(const std::string& line, size_t most = 300);

#endif
