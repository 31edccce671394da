// Double of the CGI agent library that answers at once: the response header
// as the library writes it, the query string's pairs taken as they stand
// (no decoding, no body), and every session revived.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "o_cgi_agent.h"

O_CGI_AGENT::O_CGI_AGENT() {
    if (getenv("GATEWAY_INTERFACE")) fputs("Content-Type: application/json\r\nCache-Control: no-store\r\n\r\n", stdout);
    const char* query = getenv("QUERY_STRING");
    for (const char* pair = query; pair && *pair;) {
        const char* end = strchrnul(pair, '&');
        const char* eq = static_cast<const char*>(memchr(pair, '=', size_t(end - pair)));
        if (eq) params_.push_back({std::string(pair, eq), std::string(eq + 1, end), true});
        pair = *end ? end + 1 : end;
    }
}

O_CGI_AGENT::~O_CGI_AGENT() = default;

const char* O_CGI_AGENT::Get_Param(const char* name) const {
    for (const Param& param : params_)
        if (param.name == name) return param.value.c_str();
    return nullptr;
}

O_APP_CGI_AGENT::O_APP_CGI_AGENT() = default;

O_APP_CGI_AGENT::~O_APP_CGI_AGENT() = default;

int O_APP_CGI_AGENT::Revive_Session(int, const char*) { return 0; }
