// What crosses from a web step to root, and what root then prints: any
// text given to the step result's parser either is refused with no value
// kept, or gives values that are lower-case keys and printable ASCII
// values, which the parser reads back the same once written as KEY=VALUE
// lines; and the quoting rule, given the same text, prints no control
// character, no line break and no "fix:" of the text's own.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "say.h"
#include "web_step.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> values;
    if (Parse_Step_Values(text, values)) {
        std::string again;
        for (const auto& [key, value] : values) {
            if (key.empty()) abort();
            for (char c : key)
                if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) abort();
            for (char c : value)
                if (c < 0x20 || c > 0x7e) abort();
            again += key + "=" + value + "\n";
        }
        std::map<std::string, std::string> reread;
        if (!Parse_Step_Values(again, reread) || reread != values) abort();
    } else if (!values.empty()) {
        abort();
    }
    std::string shown = Quoted(text);
    for (unsigned char c : shown)
        if (c < 0x20 || c == 0x7f) abort();
    if (shown != text && (shown.find("fix:") != std::string::npos || shown.find("orvane:") != std::string::npos)) abort();
    return 0;
}
