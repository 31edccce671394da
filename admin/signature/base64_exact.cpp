#include "base64_exact.h"

#include <sodium.h>

namespace {

bool Is_Base64_Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

}  // namespace

bool Decode_Base64_Exact(std::string_view text, unsigned char* out, size_t size) {
    if (text.size() != sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL) - 1) return false;
    // libsodium 1.0.18 decodes every byte from 0x80 up as "/" (it reads the
    // characters as signed), so those are refused here first. Everything
    // else it checks itself: a character outside the alphabet, the padding,
    // the last character's unused bits.
    for (char c : text)
        if (!Is_Base64_Character(c)) return false;
    size_t decoded = 0;
    if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &decoded, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    return decoded == size;
}
