#include "conf_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"
#include "key_value_line.h"
#include "lock_with_deadline.h"
#include "open_regular.h"
#include "platform_contract.h"
#include "read_small_file.h"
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

// One line of the file: where it starts and ends (its line ending
// included), and its body without the line ending. Lines are views into
// the file's text, so reading a file makes no string per line.
struct Line {
    size_t begin = 0, end = 0;
    std::string_view body;
};

// Calls visit for every line of text, in order.
template <class Visit>
void For_Each_Line(std::string_view text, Visit visit) {
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        std::string_view body = text.substr(pos, end - pos);
        if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
        visit(Line{pos, end, body});
        pos = end;
    }
}

// The section name of a header line, or false.
bool Header(std::string_view body, std::string_view& name) {
    std::string_view t = Trim(body);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    name = Trim(t.substr(1, t.size() - 2));
    return true;
}

bool Setting(std::string_view body, std::string_view& key, std::string_view& value) {
    std::string_view t = Trim(body);
    if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '[' || !Split_Key_Value(t, key, value)) return false;
    key = Trim(key);
    value = Trim(value);
    return true;
}

int Read_Text(const char* path, std::string& text) {
    // Non-blocking, so that a FIFO at path is refused instead of waited on.
    Fd_Guard file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.Valid()) return -errno;
    return Read_Small_File(file.Get(), text, kMaxFileBytes);
}

// Where key stands in section: its line, the first matching header, and
// the end of the last non-blank line of that first section.
struct Place {
    bool has_setting = false, has_header = false;
    Line setting;
    size_t section_end = 0;
};

Place Find(std::string_view text, std::string_view section, std::string_view key) {
    Place place;
    bool in_section = false, in_first = false;
    For_Each_Line(text, [&](const Line& line) {
        std::string_view name, k, v;
        if (Header(line.body, name)) {
            in_section = name == section;
            in_first = in_section && !place.has_header;
            if (in_first) place.has_header = true, place.section_end = line.end;
            return;
        }
        if (in_first && !Trim(line.body).empty()) place.section_end = line.end;
        if (in_section && !place.has_setting && Setting(line.body, k, v) && k == key) {
            place.has_setting = true;
            place.setting = line;
        }
    });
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
    std::string text;
    if (int rc = Read_Text(path, text); rc != 0) return rc;
    Place place = Find(text, section, key);
    if (!place.has_setting) return -ENOENT;
    std::string_view k, stored;
    Setting(place.setting.body, k, stored);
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
    // so a reader's descriptor is enough and every call holds its own. What
    // is not a regular file there (a FIFO, say) is refused at once, never
    // waited on, so the wait stays bounded.
    int opened = Open_Regular_At(AT_FDCWD, Settings_Lock_Path(path).c_str(), O_RDONLY | O_CREAT, 0644);
    if (opened < 0) return opened;
    Fd_Guard lock_file(opened);
    if (int rc = Lock_With_Deadline(lock_file.Get(), kLockTimeoutMs); rc != 0) return rc;
    struct stat link;
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) return -ELOOP;

    std::string text;
    int rc = Read_Text(path, text);
    if (rc != 0 && rc != -ENOENT) return rc;
    if (!text.empty() && text.back() != '\n') text += "\n";
    Place place = Find(text, section, key);
    std::string setting_line = std::string(key) + " = " + value + "\n";
    std::string out;
    if (place.has_setting) {
        // Keep the line's own spelling up to the value, and its line ending.
        const Line& line = place.setting;
        size_t eq = line.body.find('=');
        size_t value_at = line.body.find_first_not_of(" \t", eq + 1);
        std::string replaced(line.body.substr(0, value_at == std::string_view::npos ? line.body.size() : value_at));
        if (value_at == std::string_view::npos && replaced.back() == '=') replaced += " ";
        replaced += value;
        replaced.append(text, line.begin + line.body.size(), line.end - line.begin - line.body.size());
        if (text.compare(line.begin, line.end - line.begin, replaced) == 0) return 0;
        out.reserve(text.size() + replaced.size());
        out.append(text, 0, line.begin).append(replaced).append(text, line.end, std::string::npos);
    } else if (place.has_header) {
        out.reserve(text.size() + setting_line.size());
        out.append(text, 0, place.section_end).append(setting_line).append(text, place.section_end, std::string::npos);
    } else {
        out = text + (text.empty() ? "" : "\n") + "[" + section + "]\n" + setting_line;
    }
    return Write_Whole(path, out);
}
