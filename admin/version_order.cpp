#include "version_order.h"

#include <vector>

namespace {

// The parts between the dots; "" has none.
std::vector<std::string> Parts(const std::string& version) {
    std::vector<std::string> parts;
    if (version.empty()) return parts;
    size_t start = 0;
    for (size_t dot; (dot = version.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(version.substr(start, dot - start));
    parts.push_back(version.substr(start));
    return parts;
}

// A part's number: its leading digits without their leading zeros ("" is
// 0, as is a part that starts with no digit), so numbers of any length
// compare by length, then digit by digit.
std::string Number_Of(const std::string& part) {
    size_t end = 0;
    while (end < part.size() && part[end] >= '0' && part[end] <= '9') ++end;
    size_t start = 0;
    while (start < end && part[start] == '0') ++start;
    return part.substr(start, end - start);
}

int Compare_Numbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

bool Version_Below(const std::string& a, const std::string& b) {
    std::vector<std::string> x = Parts(a), y = Parts(b);
    for (size_t i = 0; i < x.size() || i < y.size(); ++i) {
        int order = Compare_Numbers(i < x.size() ? Number_Of(x[i]) : "", i < y.size() ? Number_Of(y[i]) : "");
        if (order != 0) return order < 0;
    }
    return false;
}
