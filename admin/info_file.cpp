#include "info_file.h"

#include <string_view>

#include "folder_fd.h"
#include "next_line.h"

namespace {

enum { kSumDigits = 64, kInfoLimit = 4 << 20 };

bool Is_Space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

bool Lower_Hex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// "sha256 PATH = HEX": PATH is all between "sha256 " and the last " = ",
// which 64 lower-case hex digits end the line after.
bool Sum_Line(std::string_view line, std::pair<std::string, std::string>& sum) {
    const std::string_view head = "sha256 ", mid = " = ";
    if (line.size() < head.size() + mid.size() + kSumDigits || line.substr(0, head.size()) != head) return false;
    std::string_view hex = line.substr(line.size() - kSumDigits);
    if (!Lower_Hex(hex) || line.substr(line.size() - kSumDigits - mid.size(), mid.size()) != mid) return false;
    sum.first = std::string(line.substr(head.size(), line.size() - kSumDigits - mid.size() - head.size()));
    sum.second = std::string(hex);
    return true;
}

}  // namespace

std::string Info_File::Value(const std::string& key) const {
    auto found = values.find(key);
    return found == values.end() ? "" : found->second;
}

Info_File Parse_Info(const std::string& text) {
    Info_File info;
    // A line ends at LF, CRLF or a CR alone: no name or value holds a CR.
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r') lines += text[i];
        else if (i + 1 == text.size() || text[i + 1] != '\n') lines += '\n';
    std::string_view rest = lines, line;
    while (Next_Line(rest, line)) {
        std::pair<std::string, std::string> sum;
        if (Sum_Line(line, sum)) {
            info.sums.push_back(std::move(sum));
            continue;
        }
        // "key = value": the key from the line's start up to the blanks
        // before the first '=', the value after the blanks that follow it.
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        size_t key_end = equals;
        while (key_end > 0 && Is_Space(line[key_end - 1])) --key_end;
        if (key_end == 0) continue;
        size_t value_start = equals + 1;
        while (value_start < line.size() && Is_Space(line[value_start])) ++value_start;
        info.values.emplace(std::string(line.substr(0, key_end)), std::string(line.substr(value_start)));
    }
    return info;
}

bool Info_Path_Escapes(const std::string& path) {
    if (path.empty() || path[0] == '/') return true;
    for (size_t start = 0;;) {
        size_t slash = path.find('/', start);
        if (path.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0) return true;
        if (slash == std::string::npos) return false;
        start = slash + 1;
    }
}

bool Read_Info(const std::string& path, Info_File& info) {
    std::string text;
    if (Read_Root_File(path, text, kInfoLimit) != 0) return false;
    info = Parse_Info(text);
    return true;
}
