/*
 * Reads a signature file line by line, each Next_Line call taking one line off the front of text,
 * and stops at the first that is wrong. Fields are stored as their lines pass, so a failure can
 * leave file partly filled.
 */
#include "signature_file.h"

#include <cstring>

#include "base64_exact.h"
#include "next_line.h"

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// substr stops at the line's end, so a line shorter than the prefix simply compares unequal.
bool Starts_With(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

bool Parse_Signature_Line(std::string_view line, Signature_File& file) {
    // 74 bytes, thus 100 base64 characters; the key id starts at 2, the signature at 10.
    unsigned char raw[2 + 8 + 64];
    if (!Decode_Base64_Exact(line, raw, sizeof raw) || raw[0] != 'E' || (raw[1] != 'D' && raw[1] != 'd')) return false;
    file.prehashed = raw[1] == 'D';
    memcpy(file.key_id.data(), raw + 2, file.key_id.size());
    memcpy(file.signature.data(), raw + 10, file.signature.size());
    return true;
}

}  // namespace

size_t Parse_Signature_File(std::string_view text, Signature_File& file) {
    std::string_view line;
    if (!Next_Line(text, line) || !Starts_With(line, kUntrusted)) return 1;
    if (!Next_Line(text, line) || !Parse_Signature_Line(line, file)) return 2;
    if (!Next_Line(text, line) || !Starts_With(line, kTrusted)) return 3;
    file.trusted_comment = line.substr(kTrusted.size());
    if (!Next_Line(text, line) || !Decode_Base64_Exact(line, file.global_signature.data(), file.global_signature.size()))
        return 4;
    if (!text.empty()) return 5;
    return 0;
}
