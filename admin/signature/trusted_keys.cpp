/*
 * Parses trusted keys two lines at a time, finds a key by its id and writes an id as hex. The
 * parser runs the lookup over the keys gathered so far, so a list it returns never holds one id
 * twice.
 */
#include "trusted_keys.h"

#include <cstdio>
#include <cstring>

#include "base64_exact.h"
#include "next_line.h"

namespace {

constexpr std::string_view kComment = "untrusted comment: ";

bool Parse_Key_Line(std::string_view line, Trusted_Key& key) {
    unsigned char raw[2 + 8 + 32];
    if (!Decode_Base64_Exact(line, raw, sizeof raw) || raw[0] != 'E' || raw[1] != 'd') return false;
    memcpy(key.id.data(), raw + 2, key.id.size());
    memcpy(key.public_key.data(), raw + 10, key.public_key.size());
    return true;
}

}  // namespace

size_t Parse_Trusted_Keys(std::string_view text, std::vector<Trusted_Key>& keys) {
    keys.clear();
    size_t number = 0;
    for (std::string_view comment, line; Next_Line(text, comment);) {
        Trusted_Key key;
        bool good = comment.substr(0, kComment.size()) == kComment;
        if (good) {
            // Steps past the good comment, so a fault in the second pair gives 3 for its comment
            // and 4 for its key line.
            ++number;
            good = Next_Line(text, line) && Parse_Key_Line(line, key) && !Find_Trusted_Key(keys, key.id);
        }
        ++number;
        if (!good) {
            keys.clear();
            return number;
        }
        keys.push_back(key);
    }
    return 0;
}

// The result points into keys, so it is valid only until the vector is changed or destroyed.
const Trusted_Key* Find_Trusted_Key(const std::vector<Trusted_Key>& keys, const Key_Id& id) {
    for (const Trusted_Key& key : keys)
        if (key.id == id) return &key;
    return nullptr;
}

std::string Key_Id_Text(const Key_Id& id) {
    char text[17];
    // Each pair's closing NUL is overwritten by the next pair; the last lands in text[16].
    for (size_t i = 0; i < id.size(); ++i) snprintf(text + 2 * i, 3, "%02X", id[id.size() - 1 - i]);
    // minisign writes the number without leading zeros.
    std::string shown = text;
    size_t first = shown.find_first_not_of('0');
    return first == std::string::npos ? "0" : shown.substr(first);
}
