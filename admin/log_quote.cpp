/*
 * Filters text in one forward pass: at each ESC the copying loop hands its index to Past_Escape
 * and resumes at the index returned.
 */
#include "log_quote.h"

namespace {

const char kEsc = 0x1b, kBel = 0x07;

// The index just past the escape sequence that starts at text[at] (ESC).
size_t Past_Escape(const std::string& text, size_t at) {
    size_t i = at + 1;
    if (i >= text.size()) return i;
    if (text[i] == '[') {
        // Steps past '[' first, as it is itself in the final-byte range; ESC [ 3 1 m then ends at
        // m.
        for (++i; i < text.size(); ++i)
            if ((unsigned char)text[i] >= 0x40 && (unsigned char)text[i] <= 0x7e) return i + 1;
        return i;
    }
    if (text[i] == ']' || text[i] == 'P' || text[i] == '_' || text[i] == '^') {
        for (++i; i < text.size(); ++i) {
            if (text[i] == kBel) return i + 1;
            if (text[i] == kEsc && i + 1 < text.size() && text[i + 1] == '\\') return i + 2;
        }
        // No terminator: the rest of the text is dropped with the sequence.
        return i;
    }
    return i + 1;
}

}  // namespace

std::string Log_Line_Plain(const std::string& text) {
    std::string line;
    for (size_t i = 0; i < text.size();) {
        // Unsigned, so that bytes from 0x80 up (UTF-8) are kept even where char is signed.
        unsigned char c = (unsigned char)text[i];
        if (c == kEsc) {
            i = Past_Escape(text, i);
            continue;
        }
        if (c == '\t') line += ' ';
        else if (c >= 0x20 && c != 0x7f) line += char(c);
        ++i;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}
