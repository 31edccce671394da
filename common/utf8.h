// UTF-8 checks for texts that end up in JSON replies.
#ifndef PLATFORM_UTF8_H
#define PLATFORM_UTF8_H

#include <cstddef>
#include <string>
#include <string_view>

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool Utf8_Is_Valid(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string Utf8_Repaired(std::string_view text);

// The length of the longest prefix of text that is at most max_bytes long
// and does not end inside a character.
size_t Utf8_Cut_Length(std::string_view text, size_t max_bytes);

#endif
