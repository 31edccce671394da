/*
 * Puts shell-quoted values in place of the compiled-in script's marks, then leaves the result as
 * init/orvane.sh.
 */
#include "uninstalled_script.h"

#include "leave_file.h"

std::string Posix_Quote(const std::string& value) {
    std::string quoted = "'";
    // A quote ends the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
    for (char c : value) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

namespace {

// Replaces the first mark only; without one, text stays unchanged.
void Fill_In(std::string& text, const std::string& mark, const std::string& value) {
    if (size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), Posix_Quote(value));
}

}  // namespace

int Leave_Uninstalled_Script(const std::string& package, const std::string& client_home,
                             const std::string& snippet_lines) {
    std::string text = kUninstalledScript;
    Fill_In(text, "@PACKAGE@", package);
    Fill_In(text, "@CLIENT_HOME@", client_home);
    Fill_In(text, "@SNIPPET_LINES@", snippet_lines);
    return Leave_File(package, "init", "orvane.sh", 0755, text);
}
