/*
 * Cuts a line at its first '=' without copying: "a=b=c" gives "a" and "b=c".
 */
#include "key_value_line.h"

bool Split_Key_Value(std::string_view line, std::string_view& key, std::string_view& value) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = line.substr(0, eq);
    value = line.substr(eq + 1);
    return true;
}
