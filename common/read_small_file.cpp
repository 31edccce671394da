/*
 * Reads an open file until read reports its end, taking st_size only as a first guess, since files
 * of /proc commonly report 0. The path overload opens the file and passes its descriptor to the
 * other.
 */
#include "read_small_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drops what was read so far, so a failure never leaves partial text.
int Failed(std::string& text, int error) {
    text.clear();
    return error;
}

}  // namespace

int Read_Small_File(int fd, std::string& text, size_t max_bytes) {
    text.clear();
    struct stat st;
    if (fstat(fd, &st) != 0) return -errno;
    if (!S_ISREG(st.st_mode)) return -EINVAL;
    if (size_t(st.st_size) > max_bytes) return -EFBIG;
    text.resize(size_t(st.st_size) + 1);  // one more byte, to see a file that grew
    size_t got = 0;
    for (;;) {
        // A reported size of 0 starts with one byte, then doubles to 2, 4, 8 as data arrives.
        if (got == text.size()) text.resize(text.size() * 2);
        ssize_t n = read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failed(text, -errno);
        if (n == 0) break;
        got += size_t(n);
        if (got > max_bytes) return Failed(text, -EFBIG);
    }
    text.resize(got);
    return 0;
}

std::string Read_Small_File(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return text;
    // The result can be ignored, as text is empty after a failure.
    Read_Small_File(fd, text);
    close(fd);
    return text;
}
