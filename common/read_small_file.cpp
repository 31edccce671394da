#include "read_small_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "fd_guard.h"

std::string Read_Small_File(const std::string& path, Links links) {
    std::string text;
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
    Fd_Guard file(open(path.c_str(), flags));
    if (!file.Valid()) return text;
    char buf[8192];
    for (ssize_t n; (n = read(file.Get(), buf, sizeof buf)) > 0 && text.size() < (1u << 20);) text.append(buf, size_t(n));
    return text;
}
