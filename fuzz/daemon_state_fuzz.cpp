// The stand-in daemon's state file and request lines: any state file gives
// a state whose every field can be stored (numbers fit, texts are UTF-8),
// and that state survives a write and a read unchanged and whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daemon_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Daemon_State state = Daemon_Parse_State(text, "/home");
    if (state.size() != kDaemonFieldCount) abort();
    for (const auto& [name, value] : state) {
        const Field_Entry* field = Daemon_Field(name);
        if (!field || Daemon_Check_Value(field->kind, value) != 0) abort();
    }
    // What the client writes it reads whole again, so a sound state file
    // is never taken for a broken one.
    std::string lacking;
    Daemon_State again = Daemon_Parse_State(Daemon_Format_State(state), "/home", &lacking);
    if (again != state || !lacking.empty()) abort();
    std::string command, argument;
    Daemon_Parse_Request(text, command, argument);
    if (command.find(' ') != std::string::npos) abort();
    if (command.size() + (argument.size() + 1) * (text.find(' ') != std::string_view::npos) != text.size()) abort();
    return 0;
}
