// The package's manifest INFO: "key = value" lines and one line
// "sha256 PATH = HEX" for every file the package ships. Read whatever its
// line ends are (LF, CRLF or CR).
#ifndef ORVANE_ADMIN_INFO_FILE_H
#define ORVANE_ADMIN_INFO_FILE_H

#include <map>
#include <string>
#include <vector>

struct Info_File {
    std::map<std::string, std::string> values;  // the first value of each key
    std::vector<std::pair<std::string, std::string>> sums;  // (path, 64 lower-case hex digits), in file order
    std::string Value(const std::string& key) const;        // "" when absent
};

// Parses INFO's text. Lines that are neither form are skipped.
Info_File Parse_Info(const std::string& text);

// Whether a path that INFO names leaves the package or names no file in it:
// empty, absolute, or with a ".." part anywhere ("..", "../a", "a/..",
// "a/../b"). Check and upgrade both refuse such a path.
bool Info_Path_Escapes(const std::string& path);

// Reads and parses the INFO at path (a root's file). false when it is
// missing or not a regular file of one link.
bool Read_Info(const std::string& path, Info_File& info);

#endif
