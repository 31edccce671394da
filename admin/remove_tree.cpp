/*
 * Empties folders depth first through two functions that call each other: Empty_Folder lists a
 * folder and hands on each name, and Remove_At unlinks it or opens, empties and removes it. A name
 * that fails does not stop its neighbours from being removed; the first error is what the caller
 * gets.
 */
#include "remove_tree.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "fd_guard.h"
#include "folder_fd.h"

namespace {

int Remove_At(int dir_fd, const std::string& name);

int Empty_Folder(int fd, const std::vector<std::string>& keep) {
    std::vector<std::string> names;
    if (int rc = Folder_Names(fd, names); rc != 0) return rc;
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& name) {
                                   return std::find(keep.begin(), keep.end(), name) != keep.end();
                               }),
                names.end());
    int first = 0;
    for (const std::string& name : names)
        if (int rc = Remove_At(fd, name); rc != 0 && first == 0) first = rc;
    return first;
}

int Remove_At(int dir_fd, const std::string& name) {
    // Tried before the type is known: a link goes itself, not its target, and a name already gone
    // counts as removed.
    if (unlinkat(dir_fd, name.c_str(), 0) == 0 || errno == ENOENT) return 0;
    // Unlinking a folder gives EISDIR on Linux and EPERM by POSIX, so both lead on to the folder
    // case; other errors are final.
    if (errno != EISDIR && errno != EPERM) return -errno;
    int sub = Open_Folder_At(dir_fd, name);
    if (sub < 0) return sub == -ENOENT ? 0 : sub;
    Fd_Guard guard(sub);
    // keep spares names at the top level only: with keep {"etc"}, etc stays but web/etc goes.
    if (int rc = Empty_Folder(sub, {}); rc != 0) return rc;
    if (unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return -errno;
    return 0;
}

}  // namespace

int Remove_Inside(const std::string& path, const std::vector<std::string>& keep) {
    int fd = Open_Folder(path);
    if (fd < 0) return fd;
    Fd_Guard guard(fd);
    return Empty_Folder(fd, keep);
}

int Remove_Names(const std::string& path, const std::vector<std::string>& names) {
    int fd = Open_Folder(path);
    if (fd < 0) return fd;
    Fd_Guard guard(fd);
    int first = 0;
    for (const std::string& name : names)
        if (int rc = Remove_At(fd, name); rc != 0 && first == 0) first = rc;
    return first;
}
