#include "base64_exact.h"

#include <sodium.h>

bool Decode_Base64_Exact(std::string_view text, unsigned char* out, size_t size) {
    // sodium_base642bin stops at the first character that it cannot take
    // and, with no end pointer, fails then; it checks the padding and the
    // last character's unused bits itself.
    if (text.size() != sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL) - 1) return false;
    size_t decoded = 0;
    if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &decoded, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    return decoded == size;
}
