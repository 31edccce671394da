/*
 * Splits form text into pairs and decodes their names and values. Parse_Form cuts at '&' and at
 * the first '=' before it decodes, so an escaped %26 or %3D becomes data inside a name or value
 * and never a separator.
 */
#include "form_decode.h"

namespace {

int Hex_Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool Decode_Form_Component(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // A digit past the end counts as -1, so a closing "%4" fails just as "%zz" does. "%41"
            // gives 4 * 16 + 1 = 65, the letter A.
            int hi = i + 1 < in.size() ? Hex_Digit(in[i + 1]) : -1;
            int lo = i + 2 < in.size() ? Hex_Digit(in[i + 2]) : -1;
            if (hi < 0 || lo < 0) return false;
            char byte = char(hi * 16 + lo);
            if (byte == '\0') return false;
            out.push_back(byte);
            // Steps over both digits, so decoded output is not decoded again: "%2541" gives "%41".
            i += 2;
        } else if (c == '\0') {
            return false;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

void Parse_Form(std::string_view text, std::vector<Form_Pair>& pairs) {
    while (!text.empty()) {
        size_t amp = text.find('&');
        std::string_view piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (piece.empty()) continue;
        size_t eq = piece.find('=');
        std::string_view raw_name = piece.substr(0, eq);
        std::string_view raw_value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        Form_Pair pair;
        bool name_ok = Decode_Form_Component(raw_name, pair.name);
        bool value_ok = Decode_Form_Component(raw_value, pair.value);
        // An undecodable name can't be looked up; drop it. A bad value stays
        // as an invalid entry so that it shadows later ones of the same name.
        if (!name_ok) continue;
        pair.valid = value_ok;
        // A failed decode can leave the part before the fault in the value.
        if (!pair.valid) pair.value.clear();
        pairs.push_back(std::move(pair));
    }
}
