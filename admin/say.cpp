#include "say.h"

#include <cstdio>

void Say(const std::string& text) {
    fflush(stdout);
    fprintf(stderr, "orvane: %s\n", text.c_str());
    fflush(stderr);
}

void Tell(const std::string& text) {
    printf("orvane: %s\n", text.c_str());
    fflush(stdout);
}

namespace {

std::string (*fail_cause)() = nullptr;

}  // namespace

void Set_Fail_Cause(std::string (*cause)()) { fail_cause = cause; }

void Fail(const std::string& text, int status) {
    std::string cause = fail_cause ? fail_cause() : "";
    Say(cause.empty() ? text : cause);
    throw Action_Failed{status};
}

std::string Shell_Quote(const std::string& word) {
    bool plain = !word.empty();
    for (unsigned char c : word) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  std::string("/._+:=@%,-").find(char(c)) != std::string::npos;
        if (!ok) plain = false;
    }
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
