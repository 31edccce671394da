/*
 * Opens a folder, then a name inside it, and checks the file through its descriptor.
 */
#include "socket_file.h"

#include <cerrno>
#include <fcntl.h>

#include "unix_address.h"

int Open_Socket_File(const std::string& folder, const char* name, Fd_Guard& file, struct stat& st) {
    Fd_Guard dir(open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.Valid()) return errno == ELOOP ? -ENOTDIR : -errno;
    file.Reset(openat(dir.Get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file.Valid()) return -errno;
    if (fstat(file.Get(), &st) != 0) return -errno;
    // With O_PATH, O_NOFOLLOW opens the link itself instead of failing, so links are refused here.
    if (S_ISLNK(st.st_mode)) return -ELOOP;
    return S_ISSOCK(st.st_mode) ? 0 : -ENOTSOCK;
}

int Socket_File_Address(int fd, sockaddr_un& addr) {
    // The address names the descriptor, so fd must stay open until connect has used it.
    return Unix_Address("/proc/self/fd/" + std::to_string(fd), addr);
}
