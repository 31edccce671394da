/*
 * Holds the table of the client's fields and turns the state into text and back. Initial values,
 * name lookup, value checks and the list of lacking fields all work from the table's rows. Parsing
 * begins with a full initial state and overwrites it with the lines that pass the checks, so a
 * parsed state has a value for every field. Formatting writes the map as it is, without a check,
 * so a value must pass Daemon_Check_Field before it is stored.
 */
#include "daemon_state.h"

#include <cerrno>
#include <cstdlib>
#include <sys/random.h>
#include <vector>

#include "key_value_line.h"
#include "next_line.h"
#include "utf8.h"

namespace {

std::string Zero(const std::string&) { return "0"; }
std::string One(const std::string&) { return "1"; }
std::string Empty(const std::string&) { return ""; }
std::string Key(const std::string&) { return New_Activate_Key(); }
std::string Version(const std::string&) { return "1.0.0-standin"; }
std::string Downloads(const std::string& home) { return home + "/downloads"; }
std::string First_Step(const std::string&) { return kDaemonSteps[0]; }

}  // namespace

// Rows stay sorted by name: Daemon_Format_State writes in the map's key order, and the lacking
// list, built in table order, matches the file only while the two agree.
const Field_Entry kDaemonFields[] = {
    {"activate_key", Field_Kind::Text, Key},
    {"bind_status", Field_Kind::Number, Zero},
    {"disk_status", Field_Kind::Number, One},
    {"download_folder", Field_Kind::Folder, Downloads},
    {"ever_bind_status", Field_Kind::Number, Zero},
    {"network_status", Field_Kind::Number, One},
    {"register_status", Field_Kind::Number, Zero},
    {"server_reachable", Field_Kind::Number, One},
    {"step", Field_Kind::Text, First_Step},
    {"user", Field_Kind::Text, Empty},
    {"version", Field_Kind::Text, Version},
};
const size_t kDaemonFieldCount = std::size(kDaemonFields);

const char* const kDaemonSteps[] = {"initializing", "checking_network", "waiting_for_bind", "ready"};
const size_t kDaemonStepCount = std::size(kDaemonSteps);

const Field_Entry* Daemon_Field(std::string_view name) {
    for (const Field_Entry& field : kDaemonFields)
        if (name == field.name) return &field;
    return nullptr;
}

std::string New_Activate_Key() {
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    unsigned char random[8];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return "ONDR-EL00";
    std::string key;
    // 256 is a multiple of the alphabet's 32 characters, so each is equally likely; byte 37 gives
    // index 5, an F.
    for (unsigned char byte : random) key.push_back(kAlphabet[byte % 32]);
    return key.substr(0, 4) + "-" + key.substr(4);
}

int Daemon_Check_Value(Field_Kind kind, std::string_view value) {
    if (kind != Field_Kind::Number) {
        // The length 3 is given because the NUL would otherwise end the literal.
        if (value.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) return -EINVAL;
        return Utf8_Is_Valid(value) ? 0 : -EILSEQ;
    }
    // The longest number that fits, -2147483648, has 11 characters; the cap also keeps strtoll
    // below from overflowing.
    if (value.empty() || value.size() > 11) return -EINVAL;
    size_t i = value[0] == '-' ? 1 : 0;
    if (i == value.size()) return -EINVAL;
    for (; i < value.size(); ++i)
        if (value[i] < '0' || value[i] > '9') return -EINVAL;
    long long number = strtoll(std::string(value).c_str(), nullptr, 10);
    return number >= INT32_MIN && number <= INT32_MAX ? 0 : -EINVAL;
}

int Daemon_Check_Field(const Field_Entry& field, std::string_view value, const std::string& home) {
    if (int rc = Daemon_Check_Value(field.kind, value); rc != 0) return rc;
    if (field.kind == Field_Kind::Folder && Daemon_Folder_In_Home(value, home).empty()) return -EINVAL;
    return 0;
}

std::string Daemon_Folder_In_Home(std::string_view folder, const std::string& home) {
    // The size test comes first, so that folder[home.size()] exists. The slash test stops a merely
    // shared prefix: with home /srv/c, the folder /srv/cx/d has an x at index 6 and gives "".
    if (folder.size() <= home.size() + 1 || folder.compare(0, home.size(), home) != 0 || folder[home.size()] != '/')
        return "";
    std::string_view below = folder.substr(home.size() + 1);
    for (std::string_view rest = below; !rest.empty();) {
        size_t slash = rest.find('/');
        std::string_view name = rest.substr(0, slash);
        if (name.empty() || name == "." || name == "..") return "";
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
        if (rest.empty()) return "";  // a trailing slash
    }
    return std::string(below);
}

Daemon_State Daemon_Initial_State(const std::string& home) {
    Daemon_State state;
    for (const Field_Entry& field : kDaemonFields) state[field.name] = field.initial(home);
    return state;
}

Daemon_State Daemon_Parse_State(std::string_view text, const std::string& home, std::string* lacking) {
    // This draws a fresh activate_key on every parse, even when a line of the text then replaces
    // it.
    Daemon_State state = Daemon_Initial_State(home);
    std::vector<bool> given(kDaemonFieldCount, false);
    // A text whose end is not a line's end was cut inside its last line.
    size_t whole_lines = text.rfind('\n');
    text = whole_lines == std::string_view::npos ? std::string_view() : text.substr(0, whole_lines + 1);
    for (std::string_view line, name, stored; Next_Line(text, line);) {
        if (!Split_Key_Value(line, name, stored)) continue;
        const Field_Entry* field = Daemon_Field(name);
        if (!field) continue;
        std::string value(stored);
        if (field->kind != Field_Kind::Number) value = Utf8_Repaired(value);
        if (Daemon_Check_Field(*field, value, home) != 0) continue;
        // A name given twice keeps its last storable value; a later line that fails the check
        // leaves the earlier value in place.
        state[field->name] = value;
        given[size_t(field - kDaemonFields)] = true;
    }
    if (lacking) {
        lacking->clear();
        for (size_t i = 0; i < kDaemonFieldCount; ++i)
            if (!given[i]) *lacking += (lacking->empty() ? "" : ", ") + std::string(kDaemonFields[i].name);
    }
    return state;
}

std::string Daemon_Format_State(const Daemon_State& state) {
    std::string text;
    for (const auto& [key, value] : state) text += key + "=" + value + "\n";
    return text;
}

void Daemon_Parse_Request(std::string_view line, std::string& command, std::string& argument) {
    // For "A b c" the command is "A" and the argument "b c"; without a blank, npos makes the whole
    // line the command.
    size_t blank = line.find(' ');
    command = std::string(line.substr(0, blank));
    argument = blank == std::string_view::npos ? std::string() : std::string(line.substr(blank + 1));
}
