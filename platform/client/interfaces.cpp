/*
 * Scans the text line by line, splits each line into words and stops at the first DHCP stanza that
 * counts.
 */
#include "interfaces.h"

#include <string>
#include <vector>

#include "next_line.h"

namespace {

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    // Four words are enough to decide; later ones are dropped.
    while (words.size() < 4) {
        pos = line.find_first_not_of(" \t\r", pos);
        if (pos == std::string_view::npos) break;
        size_t end = line.find_first_of(" \t\r", pos);
        words.push_back(line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) break;
        pos = end;
    }
    return words;
}

}  // namespace

bool Interfaces_Use_Dhcp(std::string_view text) {
    for (std::string_view line; Next_Line(text, line);) {
        std::vector<std::string_view> words = Words(line);
        // A comment line needs no test of its own: its first word, "#" or "#iface", is not
        // "iface".
        if (words.size() == 4 && words[0] == "iface" && words[1] != "lo" && words[3] == "dhcp") return true;
    }
    return false;
}
