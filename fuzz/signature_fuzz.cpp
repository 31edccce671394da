// The release signature's parsers: any text as a trusted keys file, a
// signature file and a checksum list never crashes or overruns; what
// parses holds what its format says, what does not leaves nothing behind;
// and a parsed signature checked against parsed keys gives one of the
// documented answers.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "checksum_list.h"
#include "signature_file.h"
#include "trusted_keys.h"
#include "verify_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<Trusted_Key> keys;
    size_t wrong = Parse_Trusted_Keys(text, keys);
    if (wrong != 0 && !keys.empty()) abort();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (Find_Trusted_Key(keys, keys[i].id) != &keys[i]) abort();  // ids are unique
        // minisign's form: 1 to 16 upper-case hex digits, no leading zero.
        std::string id = Key_Id_Text(keys[i].id);
        if (id.empty() || id.size() > 16 || (id.size() > 1 && id[0] == '0')) abort();
    }

    Signature_File signature;
    if (Parse_Signature_File(text, signature) == 0) {
        if (signature.trusted_comment.find('\n') != std::string::npos) abort();
        if (text.find(signature.trusted_comment) == std::string_view::npos) abort();
        // The keys of the same text, or a key made of the signature's id.
        if (keys.empty()) keys.push_back(Trusted_Key{signature.key_id, {}});
        Signature_Check check = Verify_Signature(keys, signature, text);
        if (check == Signature_Check::Verified) abort();
    }

    std::vector<Checksum_Line> lines;
    wrong = Parse_Checksum_List(text, lines);
    if (wrong != 0 && !lines.empty()) abort();
    for (const Checksum_Line& line : lines) {
        if (line.sha256.size() != 64 || line.name.empty() || line.name.find('/') != std::string::npos) abort();
        if (Find_Checksum(lines, line.name) != &line) abort();
    }
    return 0;
}
