/*
 * Judges the texts of the request's environment before a body is read, taking null for a variable
 * that is not set.
 */
#include "cgi_environment.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "o_cgi_agent.h"

long Cgi_Body_Length(const char* text) {
    // Nine digits at most fit even a 32-bit long, so strtol below can't overflow.
    if (!text || !*text || strlen(text) > 9) return -1;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return -1;
    long length = strtol(text, nullptr, 10);
    return length <= NAS_CGI_MAX_BODY ? length : -1;
}

bool Cgi_Is_Form_Post(const char* method, const char* type) {
    if (!method || strcmp(method, "POST") != 0 || !type) return false;
    static const char kForm[] = "application/x-www-form-urlencoded";
    size_t n = sizeof kForm - 1;
    return strncasecmp(type, kForm, n) == 0 && (type[n] == '\0' || type[n] == ';' || type[n] == ' ');
}
