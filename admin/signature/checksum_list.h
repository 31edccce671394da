// A checksum list (SHA256SUMS, as `sha256sum FILE...` writes it): one line
// for each file,
//
//   <SHA-256 in 64 lower-case hex digits><two spaces><name>
//
// each ending with a line feed (the last may lack it), with no other lines,
// blank ones included. A name is a plain file name: not empty, not "." or
// "..", without "/" and without control characters (bytes below 0x20, and
// 0x7f). sha256sum's binary mark (" *" in place of the second space) and
// its escaped lines (starting with "\") are not taken.
#ifndef ORVANE_CHECKSUM_LIST_H
#define ORVANE_CHECKSUM_LIST_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct Checksum_Line {
    std::string sha256;  // 64 lower-case hex digits
    std::string name;
};

// Parses a checksum list's text into lines (emptied first). Returns 0 on
// success, or the number of the first line that is wrong, counted from 1:
// one not of the form above, or one whose name an earlier line has (which
// digest would be meant is unclear); for an empty text, 1, as a list names
// at least one file. lines is then empty.
size_t Parse_Checksum_List(std::string_view text, std::vector<Checksum_Line>& lines);

// The line of the file called name, or nullptr when the list has none.
// Names match byte for byte.
const Checksum_Line* Find_Checksum(const std::vector<Checksum_Line>& lines, std::string_view name);

#endif
