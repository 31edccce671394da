// The tools that a fix may name: only those the NAS has. A busybox NAS has
// no usermod and no setfacl, and often no addgroup either.
#include <sys/stat.h>
#include <unistd.h>

#include "check.h"
#include "next_line.h"
#include "read_small_file.h"
#include "say.h"

namespace {

// text with each character that a sed basic regular expression (with /
// as its delimiter) reads as more than itself escaped.
std::string Sed_Pattern(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '/' || c == '.' || c == '*' || c == '[' || c == ']' || c == '^' || c == '$') out += '\\';
        out += c;
    }
    return out;
}

// The same for a sed replacement.
std::string Sed_Replacement(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '/' || c == '&') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

bool Tool_On_Path(const std::string& name) {
    const char* path = getenv("PATH");
    std::string folders = path && *path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
    for (size_t from = 0; from <= folders.size();) {
        size_t end = folders.find(':', from);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(from, end - from);
        struct stat st;
        std::string file = (folder.empty() ? "." : folder) + "/" + name;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) return true;
        from = end + 1;
    }
    return false;
}

std::string Join_Group_Fix(const std::string& user, const std::string& group, const std::string& group_file) {
    const std::string then = " # then restart the web server";
    if (Tool_On_Path("usermod")) return "usermod -a -G " + group + " " + user + then;
    if (Tool_On_Path("addgroup")) return "addgroup " + user + " " + group + then;
    // Neither: the group's line of the group file, changed in place.
    std::string text = Read_Small_File(group_file);
    std::string_view rest = text, row;
    while (Next_Line(rest, row)) {
        std::string line(row);
        if (line.compare(0, group.size() + 1, group + ":") != 0) continue;
        size_t colons = 0;
        for (char c : line) colons += c == ':';
        if (colons != 3) break;
        std::string joined = line + (line.back() == ':' ? "" : ",") + user;
        return "sed -i " + Shell_Quote("s/^" + Sed_Pattern(line) + "$/" + Sed_Replacement(joined) + "/") + " " +
               group_file + " # adds " + user + " to the line of group " + group + "; then restart the web server";
    }
    return "# add " + user + " to group " + group + " where the NAS keeps its groups (" + group_file +
           " has no line for it), then restart the web server";
}
