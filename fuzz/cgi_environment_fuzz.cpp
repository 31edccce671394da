// The CGI agent's CONTENT_LENGTH and CONTENT_TYPE handling. The input is
// the length text, a line feed, then the type text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "cgi_environment.h"
#include "o_cgi_agent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t nl = input.find('\n');
    std::string length_text = input.substr(0, nl);
    std::string type = nl == std::string::npos ? "" : input.substr(nl + 1);
    long length = Cgi_Body_Length(length_text.c_str());
    if (length < -1 || length > NAS_CGI_MAX_BODY) abort();
    if (length >= 0) {
        // Only plain digits are a length, and they say what they mean.
        for (const char* p = length_text.c_str(); *p; ++p)
            if (*p < '0' || *p > '9') abort();
        std::string digits(length_text.c_str());
        size_t first = digits.find_first_not_of('0');
        std::string significant = first == std::string::npos ? "0" : digits.substr(first);
        if (std::to_string(length) != significant) abort();
    }
    if (Cgi_Is_Form_Post("POST", type.c_str()) &&
        strncasecmp(type.c_str(), "application/x-www-form-urlencoded", 33) != 0)
        abort();
    if (Cgi_Is_Form_Post("GET", type.c_str()) || Cgi_Is_Form_Post(nullptr, type.c_str())) abort();
    return 0;
}
