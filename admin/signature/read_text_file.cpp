/*
 * Opens, examines and reads a file through one descriptor, so info describes the very file whose
 * text is returned, even if the path is replaced meanwhile.
 */
#include "read_text_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "fd_guard.h"
#include "read_small_file.h"

int Read_Text_File(const std::string& path, Links links, size_t max, std::string& text, struct stat* info) {
    text.clear();
    // O_NOFOLLOW looks at the last name only; links among the folders before it are still
    // followed.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
    Fd_Guard file(open(path.c_str(), flags));
    if (!file.Valid()) return -errno;
    struct stat st;
    if (fstat(file.Get(), &st) != 0) return -errno;
    if (int rc = Read_Small_File(file.Get(), text, max); rc != 0) return rc;
    if (info) *info = st;
    return 0;
}
