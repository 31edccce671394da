/*
 * Prints the program's prefixed lines, ends a failed action by an exception, and makes words and
 * foreign text fit to print. Shell_Quote writes a word for a shell to read back and keeps all of
 * it; Quoted writes text for a person, decoding it with Utf8_At to choose between a character and
 * its escape, and may cut it. The one piece of shared state is fail_cause, which Fail asks at each
 * failure.
 */
#include "say.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void Say_To_Stderr(const std::string& text) {
    // Flushing stdout first keeps the lines in the order they were said when both streams end in
    // the same place.
    fflush(stdout);
    fprintf(stderr, "orvane: %s\n", text.c_str());
    fflush(stderr);
}

void Say_To_Stdout(const std::string& text) {
    printf("orvane: %s\n", text.c_str());
    fflush(stdout);
}

namespace {

std::string (*fail_cause)() = nullptr;

}  // namespace

void Set_Fail_Cause(std::string (*cause)()) { fail_cause = cause; }

void Fail(const std::string& text, int status) {
    std::string cause = fail_cause ? fail_cause() : "";
    Say_To_Stderr(cause.empty() ? text : cause);
    throw Action_Failed{status};
}

std::string Shell_Quote(const std::string& word) {
    // An empty word is not plain: it comes out as '', since a shell would otherwise drop it.
    bool plain = !word.empty();
    bool printable = true;
    for (unsigned char c : word) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  std::string("/._+:=@%,-").find(char(c)) != std::string::npos;
        if (!ok) plain = false;
        // A blank clears only plain and leads to '...'; a newline clears both flags and leads to
        // $'...'.
        if (c < 0x20 || c >= 0x7f) printable = false;
    }
    if (plain) return word;
    std::string quoted;
    if (!printable) {
        // Never a raw control byte on root's terminal: the shell's $'...'
        // (bash, busybox's ash) with every byte outside printable ASCII as
        // an escape.
        quoted = "$'";
        for (unsigned char c : word) {
            if (c == '\\' || c == '\'') {
                quoted += '\\';
                quoted += char(c);
            } else if (c < 0x20 || c >= 0x7f) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\x%02x", unsigned(c));
                quoted += buf;
            } else {
                quoted += char(c);
            }
        }
        return quoted + "'";
    }
    quoted = "'";
    // No escape works inside '...', so a single quote closes the string, adds \' and opens it
    // again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

namespace {

// The code point of the UTF-8 sequence at text[at], and its length; 0 for
// a byte that starts no valid sequence (overlong forms and surrogates
// included).
size_t Utf8_At(const std::string& text, size_t at, unsigned& cp) {
    unsigned char c = (unsigned char)text[at];
    // The lead byte's top bits give the length: 110 is two bytes, 1110 three, 11110 four; a
    // continuation byte gives 0.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The shift strips the length bits: for e2 82 ac the mask is 0x0f, which leaves 2, and the two
    // next bytes make it 0x20ac.
    cp = length == 1 ? c : c & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = (unsigned char)text[at + i];
        if ((next & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3f);
    }
    // The least code point for each length, indexed by length: c0 80 decodes to 0, below 0x80, and
    // is refused as overlong.
    static const unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return length;
}

// Code points that show nothing or move what follows: C1, the bidi
// controls, the line and paragraph separators, and the other default
// ignorable ones (soft hyphen, joiners, variation selectors, fillers).
bool Invisible(unsigned cp) {
    return (cp >= 0x80 && cp <= 0x9f) || cp == 0xad || cp == 0x34f || cp == 0x61c || cp == 0x115f || cp == 0x1160 ||
           (cp >= 0x17b4 && cp <= 0x17b5) || (cp >= 0x180b && cp <= 0x180f) || (cp >= 0x200b && cp <= 0x200f) ||
           (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2060 && cp <= 0x206f) || cp == 0x3164 ||
           (cp >= 0xfe00 && cp <= 0xfe0f) || cp == 0xfeff || cp == 0xffa0 || (cp >= 0xfff0 && cp <= 0xfffb) ||
           (cp >= 0x1bca0 && cp <= 0x1bca3) || (cp >= 0x1d173 && cp <= 0x1d17a) || (cp >= 0xe0000 && cp <= 0xe0fff);
}

bool Plain_Char(char c) {
    // strchr also finds the terminating NUL of its string, so a NUL character must be ruled out
    // first.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c != '\0' && strchr("/._+,=@%:-", c) != nullptr);
}

std::string Byte_Escape(unsigned char c) {
    char buf[8];
    snprintf(buf, sizeof buf, "\\x%02x", unsigned(c));
    return buf;
}

std::string Code_Point_Escape(unsigned cp) {
    char buf[16];
    snprintf(buf, sizeof buf, "\\u{%04x}", cp);
    return buf;
}

}  // namespace

std::string Quoted(const std::string& text) {
    if (!text.empty() && text.size() <= kQuoteMost && std::all_of(text.begin(), text.end(), Plain_Char)) return text;
    std::string out = "\"";
    size_t shown = 0, at = 0;
    // shown counts characters or invalid bytes and at counts bytes, so the cut never falls inside
    // a character, and an escape counts as one however long it is.
    for (; at < text.size() && shown < kQuoteMost; ++shown) {
        unsigned cp = 0;
        size_t length = Utf8_At(text, at, cp);
        unsigned char c = (unsigned char)text[at];
        // Only the one bad byte is skipped, so a valid character right after it is still decoded.
        if (length == 0) {
            out += Byte_Escape(c);
            at += 1;
            continue;
        }
        if (length == 1) {
            // Doubling the backslash tells a typed \n (shown as \\n) from a real newline (shown as
            // \n). The colon test below looks at the end of out, so "prefix:" becomes "prefix\x3a"
            // too.
            if (c == '\\' || c == '"') out += std::string("\\") + char(c);
            else if (c == '\n') out += "\\n";
            else if (c == '\t') out += "\\t";
            else if (c == '\r') out += "\\r";
            else if (c == 0x1b) out += "\\e";
            else if (c < 0x20 || c == 0x7f) out += Byte_Escape(c);
            else if (c == ':' && (out.size() >= 3 && (out.compare(out.size() - 3, 3, "fix") == 0 ||
                                                      (out.size() >= 6 && out.compare(out.size() - 6, 6, "orvane") == 0))))
                out += "\\x3a";
            else out += char(c);
        } else if (Invisible(cp)) {
            out += Code_Point_Escape(cp);
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    out += "\"";
    if (at < text.size()) out += " (cut at " + std::to_string(kQuoteMost) + " of its " + std::to_string(text.size()) + " bytes)";
    return out;
}
