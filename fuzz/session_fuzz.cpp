// Session tokens and session files: the token check accepts exactly 48
// lower-case hex digits, and a record that parses has valid names only.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (Session_Token_Is_Well_Formed(text)) {
        if (text.size() != NAS_SESSION_TOKEN_HEX) abort();
        for (char c : text)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) abort();
    }
    Session_Record record;
    if (Session_Parse_Record(text, record) == 0) {
        if (!Session_Name_Is_Valid(record.user)) abort();
        for (const std::string& app : record.apps)
            if (!Session_Name_Is_Valid(app)) abort();
    }
    return 0;
}
