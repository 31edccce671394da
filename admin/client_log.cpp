#include "client_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"
#include "open_regular.h"
#include "platform_contract.h"
#include "web_step.h"

namespace {
enum { kReadMs = 5000, kMostBytes = 65536, kMostLines = 10 };
}

off_t Log_Size(const Admin_Settings& settings) {
    struct stat st;
    if (lstat(Client_Path(settings.client_home, kClientLogName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_size;
}

std::vector<std::string> Log_Since(const Admin_Settings& settings, const User_Identity& reader, off_t from) {
    std::vector<std::string> lines;
    off_t now = Log_Size(settings);
    if (now < from) from = 0;
    if (now <= from) return lines;
    // With from 1000 and now 100000, 99000 bytes are new, so reading starts at 34464 and the first
    // line quoted may lack its beginning.
    off_t skip = now - from > kMostBytes ? now - kMostBytes : from;
    const std::string log = Client_Path(settings.client_home, kClientLogName);
    Step_Result read_out = Run_Web_Step(reader, kReadMs, [&] {
        int fd = Open_Regular_At(AT_FDCWD, log.c_str(), O_RDONLY);
        if (fd < 0 || lseek(fd, skip, SEEK_SET) < 0) return 1;
        char buf[8192];
        for (off_t left = kMostBytes; left > 0;) {
            ssize_t n = read(fd, buf, size_t(left < off_t(sizeof buf) ? left : off_t(sizeof buf)));
            if (n <= 0) break;
            if (write(1, buf, size_t(n)) != n) return 1;
            left -= n;
        }
        return 0;
    });
    std::string line;
    for (char c : read_out.output) {
        if (c == '\n') {
            // Drops a line only where the marker begins at the line's first space; one that has
            // the marker's text further on is kept.
            if (line.find(kClientLogStartMarker) == std::string::npos || line.find(' ') != line.find(kClientLogStartMarker))
                lines.push_back(line);
            line.clear();
        } else if ((unsigned char)c >= 0x20 && c != 0x7f) {
            line += c;
        } else if (c == '\t') {
            line += c;
        }
    }
    // A last line without its newline still counts.
    if (!line.empty()) lines.push_back(line);
    if (lines.size() > kMostLines) lines.erase(lines.begin(), lines.end() - kMostLines);
    return lines;
}
