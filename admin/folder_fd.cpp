/*
 * Opens, lists and adjusts folders by descriptor, and reads files from root's folders.
 * Open_Folder_At hands its caller a descriptor to close, which Set_Folder_Access and Folder_Names
 * can then take; failures come back as negative errnos, except where Only_Root_Writes and Names_In
 * reduce them to false or an empty list.
 */
#include "folder_fd.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"
#include "open_regular.h"
#include "read_small_file.h"

int Open_Folder_At(int dir_fd, const std::string& path) {
    int fd = openat(dir_fd, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link at the last name may show as ELOOP; callers get the same answer for it as for other
    // kinds.
    if (fd < 0) return errno == ELOOP ? -ENOTDIR : -errno;
    return fd;
}

int Set_Folder_Access(int fd, uid_t uid, gid_t gid, mode_t mode) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -errno;
    if ((uid != uid_t(-1) && st.st_uid != uid) || st.st_gid != gid)
        if (fchown(fd, uid, gid) != 0) return -errno;
    // fchmod after fchown: a change of owner clears the setgid bit.
    if ((st.st_mode & 07777) != mode || uid != uid_t(-1))
        if (fchmod(fd, mode) != 0) return -errno;
    return 0;
}

bool Only_Root_Writes(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    // Mode 0775 passes with group 0 and fails with another group; 1777 fails, as the sticky bit is
    // not considered.
    return st.st_uid == 0 && (st.st_mode & 002) == 0 && ((st.st_mode & 020) == 0 || st.st_gid == 0);
}

int Read_Root_File(const std::string& path, std::string& text, size_t limit) {
    int opened = Open_Regular_At(AT_FDCWD, path.c_str(), O_RDONLY);
    if (opened < 0) return opened;
    Fd_Guard file(opened);
    return Read_Small_File(file.Get(), text, limit);
}

int Folder_Names(int fd, std::vector<std::string>& names) {
    names.clear();
    // A descriptor of its own: a duplicate would share fd's offset, which
    // the first listing leaves at the end, so a second would list nothing.
    int listed = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success dir owns listed, so closedir closes it; on failure it is still ours to close.
    DIR* dir = listed < 0 ? nullptr : fdopendir(listed);
    if (!dir) {
        // Saved before close, which may change errno.
        int error = -errno;
        if (listed >= 0) close(listed);
        return error;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return 0;
}

std::vector<std::string> Names_In(int fd) {
    std::vector<std::string> names;
    Folder_Names(fd, names);
    return names;
}
