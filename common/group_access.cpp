#include "group_access.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

Group_Access Group_Access_Of(const std::string& folder) {
    Group_Access access;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IWGRP)) return access;
    access.shared = true;
    access.group = st.st_gid;
    access.file_mode = 0660;
    // A umask holds the bits to remove: 0777 & ~0117 is 0660, the same as file_mode.
    access.umask_for_sockets = 0117;
    return access;
}

int Apply_Group_Access(int fd, const Group_Access& access) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -errno;
    if (st.st_uid != geteuid()) return 0;
    if (fchmod(fd, access.file_mode) != 0) return -errno;
    if (access.shared && fchown(fd, uid_t(-1), access.group) != 0) return -errno;
    return 0;
}

int With_Group_Access(int fd, const Group_Access& access) {
    if (fd < 0) return fd;
    if (int rc = Apply_Group_Access(fd, access); rc != 0) {
        close(fd);
        return rc;
    }
    return fd;
}
