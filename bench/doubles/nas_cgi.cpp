// Double of the CGI agent library that answers at once: the response header
// as the library writes it, a parameter taken from the query string as it
// stands (no decoding, no body, no allocation), and every session revived.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "o_cgi_agent.h"

O_CGI_AGENT::O_CGI_AGENT() {
    if (getenv("GATEWAY_INTERFACE")) fputs("Content-Type: application/json\r\nCache-Control: no-store\r\n\r\n", stdout);
}

O_CGI_AGENT::~O_CGI_AGENT() = default;

// The text lasts until the next call, which is all that orvane needs.
const char* O_CGI_AGENT::Get_Param(const char* name) const {
    static char value[256];
    size_t length = strlen(name);
    for (const char* pair = getenv("QUERY_STRING"); pair && *pair;) {
        const char* end = strchrnul(pair, '&');
        if (size_t(end - pair) > length && strncmp(pair, name, length) == 0 && pair[length] == '=') {
            size_t size = size_t(end - pair) - length - 1;
            if (size >= sizeof value) return nullptr;
            memcpy(value, pair + length + 1, size);
            value[size] = '\0';
            return value;
        }
        pair = *end ? end + 1 : end;
    }
    return nullptr;
}

O_APP_CGI_AGENT::O_APP_CGI_AGENT() = default;

O_APP_CGI_AGENT::~O_APP_CGI_AGENT() = default;

int O_APP_CGI_AGENT::Revive_Session(int, const char*) { return 0; }
