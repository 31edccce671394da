// The stand-in client's state and requests, as ondreld keeps and reads them.
//
// The state is a set of fields, each a number or a text; the state file
// holds one "name=value" line a field. Texts are well-formed UTF-8 without
// line breaks; numbers fit a signed 32-bit integer.
#ifndef ONDREL_DAEMON_STATE_H
#define ONDREL_DAEMON_STATE_H

#include <map>
#include <string>
#include <string_view>

using Daemon_State = std::map<std::string, std::string>;

// Folder: a text that names a folder inside the client's home.
enum class Field_Kind { Number, Text, Folder };

struct Field_Entry {
    const char* name;
    Field_Kind kind;
    std::string (*initial)(const std::string& home);
};

// Every field, in the order of the state file.
extern const Field_Entry kDaemonFields[];
extern const size_t kDaemonFieldCount;

// The field of this name, or null.
const Field_Entry* Daemon_Field(std::string_view name);

// The steps of the set-up flow, in order.
extern const char* const kDaemonSteps[];
extern const size_t kDaemonStepCount;

// A fresh binding code: "XXXX-XXXX" from an alphabet without look-alikes.
std::string New_Activate_Key();

// Whether value may be stored in a field of this kind: a number of at most
// 11 characters that fits 32 bits, or a text that is well-formed UTF-8 and
// holds no line break and no NUL byte (a folder is checked as a text here).
// 0, -EINVAL, or -EILSEQ for a text that is not UTF-8.
int Daemon_Check_Value(Field_Kind kind, std::string_view value);

// Daemon_Check_Value, and for a folder also that it lies inside home:
// -EINVAL for any other place.
int Daemon_Check_Field(const Field_Entry& field, std::string_view value, const std::string& home);

// The part of folder below home ("downloads" for "HOME/downloads"), or ""
// when folder does not lie inside home: it must be home, a slash and one or
// more names, none of them empty, "." or "..".
std::string Daemon_Folder_In_Home(std::string_view folder, const std::string& home);

// The state of a new client.
Daemon_State Daemon_Initial_State(const std::string& home);

// The state that text (a state file) describes: every field it does not
// name, or names with a value that can't be stored (a download folder
// outside home among them), keeps its initial
// value; a text that is not UTF-8 is repaired; unknown names are ignored.
// A last line without its line feed was cut short and is not taken. When
// lacking is given, it is set to the names of the fields that kept their
// initial value, in state-file order ("user, version"), or "" when text
// gave every one.
Daemon_State Daemon_Parse_State(std::string_view text, const std::string& home, std::string* lacking = nullptr);

// The state file's text.
std::string Daemon_Format_State(const Daemon_State& state);

// Splits a request line at its first blank into command and argument.
void Daemon_Parse_Request(std::string_view line, std::string& command, std::string& argument);

#endif
