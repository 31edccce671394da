#include "read_text_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "fd_guard.h"

int Read_Text_File(const std::string& path, Links links, size_t max, std::string& text, struct stat* info) {
    text.clear();
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
    Fd_Guard file(open(path.c_str(), flags));
    if (!file.Valid()) return -errno;
    struct stat st;
    if (fstat(file.Get(), &st) != 0) return -errno;
    if (!S_ISREG(st.st_mode)) return -EINVAL;
    char buf[16 * 1024];
    for (;;) {
        ssize_t n = read(file.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = -errno;
            text.clear();
            return error;
        }
        if (n == 0) break;
        if (text.size() + size_t(n) > max) {
            text.clear();
            return -EFBIG;
        }
        text.append(buf, size_t(n));
    }
    if (info) *info = st;
    return 0;
}
