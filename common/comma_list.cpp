/*
 * Cuts text at its commas into copied parts and joins such parts again.
 */
#include "comma_list.h"

std::vector<std::string> Split_Commas(std::string_view text) {
    std::vector<std::string> parts;
    for (;;) {
        // With no comma left, substr takes the whole rest as the last part.
        size_t comma = text.find(',');
        parts.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return parts;
        text.remove_prefix(comma + 1);
    }
}

std::string Join_Commas(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ',';
        text += items[i];
    }
    return text;
}
