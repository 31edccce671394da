// Hex_Encode: bytes as lower-case hex digits, for tokens and digests.
#ifndef ORVANE_COMMON_HEX_H
#define ORVANE_COMMON_HEX_H

#include <cstddef>
#include <string>

// Two lower-case hex digits for each of the size bytes at bytes, the high
// four bits first: {0x0f, 0xa0} gives "0fa0". size 0 gives "".
std::string Hex_Encode(const unsigned char* bytes, size_t size);

#endif
