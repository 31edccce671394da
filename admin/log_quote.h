// How root's program makes a line of the client's log plain text, which
// Quoted (say.h) then shows.
#ifndef ORVANE_ADMIN_LOG_QUOTE_H
#define ORVANE_ADMIN_LOG_QUOTE_H

#include <string>

// The line as plain text: each terminal escape sequence dropped whole
// (ESC [ ... final byte, ESC ] ... BEL or ESC \, ESC and one byte), tabs as
// blanks, every other control character dropped, no blanks at its end.
std::string Log_Line_Plain(const std::string& text);

#endif
