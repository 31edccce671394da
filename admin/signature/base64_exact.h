// Decode_Base64_Exact: one line of standard base64 (with = padding), as
// minisign writes its keys and signatures, decoded into a buffer of a
// fixed size.
#ifndef ORVANE_BASE64_EXACT_H
#define ORVANE_BASE64_EXACT_H

#include <cstddef>
#include <string_view>

// Decodes text into out, which holds size bytes. Returns true only when
// text is the one canonical encoding of exactly size bytes: every
// character from the standard alphabet, the padding there and right, and
// the unused bits of the last character zero. Returns false otherwise
// (another length, a space, a line end, a character of the URL-safe
// alphabet, ...), and out then holds nothing of use.
bool Decode_Base64_Exact(std::string_view text, unsigned char* out, size_t size);

#endif
