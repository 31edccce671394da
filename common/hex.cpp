/*
 * Indexes a digit table with each half of a byte: 0xa7 gives 10, then 7, so "a7".
 */
#include "hex.h"

std::string Hex_Encode(const unsigned char* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 0xf]);
    }
    return hex;
}
