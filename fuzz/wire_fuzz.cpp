// The client library's reply parsing: a reply that parses formats back to
// a text that parses to the same reply.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ondrel_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t length = Wire_Reply_Length(text);
    if (length > text.size()) abort();
    Wire_Reply reply;
    if (Wire_Parse_Reply(text, reply) != 0) return 0;
    if (reply.status > 0 || reply.status < -4095 || length != text.size()) abort();
    Wire_Reply again;
    if (Wire_Parse_Reply(Wire_Format_Reply(reply.status, reply.fields), again) != 0) abort();
    if (again.status != reply.status || again.fields != reply.fields) abort();
    return 0;
}
