// Writes text as a JSON string in json-c's default form: in quotes, with
// '"', '\\' and '/' escaped, the usual short escapes and \u00XX for the
// other control characters; so a reference writes the very bytes that
// orvane's reply object does.
#ifndef BENCH_JSON_TEXT_H
#define BENCH_JSON_TEXT_H
#include <cstdio>

inline void Put_Json_Text(const char* text) {
    putchar('"');
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        switch (*c) {
            case '"': fputs("\\\"", stdout); break;
            case '\\': fputs("\\\\", stdout); break;
            case '/': fputs("\\/", stdout); break;
            case '\b': fputs("\\b", stdout); break;
            case '\f': fputs("\\f", stdout); break;
            case '\n': fputs("\\n", stdout); break;
            case '\r': fputs("\\r", stdout); break;
            case '\t': fputs("\\t", stdout); break;
            default:
                if (*c < 0x20) printf("\\u%04x", *c);
                else putchar(*c);
        }
    }
    putchar('"');
}

#endif
