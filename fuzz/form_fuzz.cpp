// Request decoding: never crashes, and no pair handed out as valid holds a
// NUL byte.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "form_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<Form_Pair> pairs;
    Parse_Form(text, pairs);
    for (const Form_Pair& pair : pairs) {
        if (pair.name.find('\0') != std::string::npos) abort();
        if (pair.valid && pair.value.find('\0') != std::string::npos) abort();
        if (!pair.valid && !pair.value.empty()) abort();
    }
    return 0;
}
