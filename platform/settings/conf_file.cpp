#include "conf_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fd_guard.h"
#include "lock_with_deadline.h"
#include "write_file_atomic.h"

namespace {

constexpr size_t kMaxFileBytes = 1 << 20;
constexpr int kLockTimeoutMs = 5000;

std::string_view Trim(std::string_view text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// One line of the file, with its line ending.
struct Line {
    std::string text;
    std::string_view Body() const {
        std::string_view body(text);
        if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
        return body;
    }
};

// The section name of a header line, or false.
bool Header(std::string_view body, std::string_view& name) {
    std::string_view t = Trim(body);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    name = Trim(t.substr(1, t.size() - 2));
    return true;
}

bool Setting(std::string_view body, std::string_view& key, std::string_view& value) {
    std::string_view t = Trim(body);
    if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

int Read_Lines(const char* path, std::vector<Line>& lines) {
    // Non-blocking, so that a FIFO at path is refused instead of waited on.
    Fd_Guard file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.Valid()) return -errno;
    struct stat st;
    if (fstat(file.Get(), &st) != 0) return -errno;
    if (!S_ISREG(st.st_mode)) return -EINVAL;
    if (size_t(st.st_size) > kMaxFileBytes) return -EFBIG;
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = read(file.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) break;
        text.append(buf, size_t(n));
        if (text.size() > kMaxFileBytes) return -EFBIG;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back({text.substr(pos, end - pos)});
        pos = end;
    }
    return 0;
}

// Where key stands in section: the line of the setting (or -1), the line
// of the first matching header (or -1), and the last non-blank line of that
// first section.
struct Place {
    long setting = -1;
    long header = -1;
    long section_end = -1;
};

Place Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Place place;
    bool in_section = false, in_first = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view body = lines[i].Body(), name, k, v;
        if (Header(body, name)) {
            in_section = name == section;
            in_first = in_section && place.header < 0;
            if (in_first) place.header = long(i), place.section_end = long(i);
            continue;
        }
        if (in_first && !Trim(body).empty()) place.section_end = long(i);
        if (in_section && place.setting < 0 && Setting(body, k, v) && k == key) place.setting = long(i);
    }
    return place;
}

// Replaces the file, keeping its mode, its group and (for root) its owner.
int Write_Whole(const std::string& path, const std::string& text) {
    struct stat old;
    Atomic_Write_Options options;
    options.locked = true;
    options.mode = 0644;
    if (stat(path.c_str(), &old) == 0) {
        options.mode = old.st_mode & 07777;
        options.group = old.st_gid;
        if (geteuid() == 0) options.owner = old.st_uid;
    }
    return Write_File_Atomic(path, text, options);
}

bool Has_Any(std::string_view text, const char* chars) { return text.find_first_of(chars) != std::string_view::npos; }

bool Valid_Input(std::string_view section, std::string_view key, std::string_view value) {
    if (section.empty() || Has_Any(section, "[]\r\n") || Trim(section) != section) return false;
    if (key.empty() || Has_Any(key, "=\r\n") || Trim(key) != key || key[0] == '#' || key[0] == ';' || key[0] == '[')
        return false;
    return !Has_Any(value, "\r\n") && Trim(value) == value;
}

}  // namespace

int32_t Get_Conf_File_String_Value(const char* path, const char* section, const char* key, char* value,
                                   int32_t* length) {
    if (!path || !section || !key || !value || !length || *length < 1) return -EINVAL;
    std::vector<Line> lines;
    if (int rc = Read_Lines(path, lines); rc != 0) return rc;
    Place place = Find(lines, section, key);
    if (place.setting < 0) return -ENOENT;
    std::string_view k, stored;
    Setting(lines[size_t(place.setting)].Body(), k, stored);
    stored = stored.substr(0, stored.find('\0'));  // a text ends at its first NUL
    size_t capacity = size_t(*length);
    size_t n = stored.size() < capacity - 1 ? stored.size() : capacity - 1;
    if (n > 0) memcpy(value, stored.data(), n);
    value[n] = '\0';
    *length = int32_t(n);
    return n < stored.size() ? 1 : 0;
}

int32_t Set_Conf_File_String_Value(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !section || !key || !value || !*path || !Valid_Input(section, key, value)) return -EINVAL;
    // The lock is an flock on a file that is only ever opened to be locked,
    // so a reader's descriptor is enough and every call holds its own.
    Fd_Guard lock_file(open((std::string(path) + ".lock").c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!lock_file.Valid()) return -errno;
    if (int rc = Lock_With_Deadline(lock_file.Get(), kLockTimeoutMs); rc != 0) return rc;
    struct stat link;
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) return -ELOOP;

    std::vector<Line> lines;
    int rc = Read_Lines(path, lines);
    if (rc != 0 && rc != -ENOENT) return rc;
    if (!lines.empty() && lines.back().text.back() != '\n') lines.back().text += "\n";
    Place place = Find(lines, section, key);
    std::string setting_line = std::string(key) + " = " + value + "\n";
    if (place.setting >= 0) {
        // Keep the line's own spelling up to the value, and its line ending.
        Line& line = lines[size_t(place.setting)];
        std::string_view body = line.Body();
        size_t eq = body.find('=');
        size_t value_at = body.find_first_not_of(" \t", eq + 1);
        std::string prefix(body.substr(0, value_at == std::string_view::npos ? body.size() : value_at));
        if (value_at == std::string_view::npos && prefix.back() == '=') prefix += " ";
        std::string ending = line.text.substr(body.size());
        std::string replaced = prefix + value + ending;
        if (replaced == line.text) return 0;
        line.text = replaced;
    } else if (place.header >= 0) {
        lines.insert(lines.begin() + place.section_end + 1, Line{setting_line});
    } else {
        if (!lines.empty()) lines.push_back(Line{"\n"});
        lines.push_back(Line{"[" + std::string(section) + "]\n"});
        lines.push_back(Line{setting_line});
    }
    std::string text;
    for (const Line& line : lines) text += line.text;
    return Write_Whole(path, text);
}
