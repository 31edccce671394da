// INFO's text: parsing any text never crashes, every sum it finds is 64
// lower-case hex digits, and CRLF line ends read as LF ones do.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "info_file.h"

namespace {

// The text with each line end made CRLF (a CR already before an LF stays).
std::string With_Crlf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Info_File info = Parse_Info(text);
    for (const auto& sum : info.sums) {
        if (sum.second.size() != 64) abort();
        for (char c : sum.second)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) abort();
    }
    for (const auto& value : info.values)
        if (value.first.empty() || value.first.find('\n') != std::string::npos || value.second.find('\n') != std::string::npos)
            abort();
    // A text whose lines hold no CR of their own reads the same with CRLF.
    if (text.find('\r') == std::string::npos) {
        Info_File crlf = Parse_Info(With_Crlf(text));
        if (crlf.values != info.values || crlf.sums != info.sums) abort();
    }
    return 0;
}
