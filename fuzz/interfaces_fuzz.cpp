// The interfaces file read for DHCP: never crashes, and a dhcp stanza of a
// real interface added before any text is always seen.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "interfaces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Interfaces_Use_Dhcp(text);
    if (!Interfaces_Use_Dhcp("iface eth0 inet dhcp\n" + text)) abort();
    return 0;
}
