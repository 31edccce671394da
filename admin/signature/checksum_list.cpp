/*
 * Parses a checksum list all or nothing: each line is checked for its form and then looked up
 * among the lines before it, and the first bad one empties the result and gives its number.
 */
#include "checksum_list.h"

#include <utility>

#include "next_line.h"

namespace {

constexpr size_t kDigits = 64;

bool Is_Lower_Hex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool Is_Plain_Name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, are not taken for negative
    // values below 0x20.
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    return true;
}

bool Parse_Line(std::string_view line, Checksum_Line& parsed) {
    // The shortest line has 67 characters: 64 digits, two spaces and one of the name. Checking the
    // size first also keeps substr within the line.
    if (line.size() <= kDigits + 2 || line.substr(kDigits, 2) != "  ") return false;
    std::string_view digest = line.substr(0, kDigits), name = line.substr(kDigits + 2);
    if (!Is_Lower_Hex(digest) || !Is_Plain_Name(name)) return false;
    parsed.sha256 = digest;
    parsed.name = name;
    return true;
}

}  // namespace

size_t Parse_Checksum_List(std::string_view text, std::vector<Checksum_Line>& lines) {
    lines.clear();
    if (text.empty()) return 1;
    size_t number = 0;
    for (std::string_view line; Next_Line(text, line);) {
        ++number;
        Checksum_Line parsed;
        if (!Parse_Line(line, parsed) || Find_Checksum(lines, parsed.name)) {
            lines.clear();
            return number;
        }
        lines.push_back(std::move(parsed));
    }
    return 0;
}

// The pointer leads into lines, so it holds only while that vector lives and is not changed.
const Checksum_Line* Find_Checksum(const std::vector<Checksum_Line>& lines, std::string_view name) {
    for (const Checksum_Line& line : lines)
        if (line.name == name) return &line;
    return nullptr;
}
