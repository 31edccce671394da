// Version_Below: whether dotted version a is lower than b, each part
// compared as a number ("1.10" is above "1.9"; a missing part is 0).
#ifndef ORVANE_ADMIN_VERSION_ORDER_H
#define ORVANE_ADMIN_VERSION_ORDER_H

#include <string>

bool Version_Below(const std::string& a, const std::string& b);

#endif
