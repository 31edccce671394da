// Acting in a folder through its descriptor: a folder is opened without
// following a link at its last name, and what root does inside it goes by
// that descriptor, so a name swapped meanwhile changes nothing.
#ifndef ORVANE_ADMIN_FOLDER_FD_H
#define ORVANE_ADMIN_FOLDER_FD_H

#include <string>
#include <fcntl.h>
#include <sys/types.h>
#include <vector>

// The folder at path (in the folder of dir_fd, or AT_FDCWD), opened
// O_DIRECTORY | O_NOFOLLOW: a descriptor, or a negative errno (-ENOTDIR
// for a link or any other kind).
int Open_Folder_At(int dir_fd, const std::string& path);
inline int Open_Folder(const std::string& path) { return Open_Folder_At(AT_FDCWD, path); }

// The names in the folder open on fd (. and .. left out), sorted, so that
// whatever walks them meets them in the same order each time; read through
// a descriptor of its own, so the caller's offset is untouched and each
// call lists the folder whole. 0, or a
// negative errno when the folder cannot be read (names is then empty).
int Folder_Names(int fd, std::vector<std::string>& names);

// Folder_Names' names alone: none when the folder cannot be read.
std::vector<std::string> Names_In(int fd);

// Gives the folder open on fd the owner (uid -1: kept), group and mode,
// whatever the umask made it. 0 or -errno.
int Set_Folder_Access(int fd, uid_t uid, gid_t gid, mode_t mode);

// No one but root may make or replace a name in the folder at path.
bool Only_Root_Writes(const std::string& path);

// Reads a regular file of one link in a root's folder (opened without
// following a link, never waiting on a FIFO), whole. 0, or a negative errno
// as Open_Regular_At gives it, or as Read_Small_File does (-EFBIG for a
// file of more than limit bytes); text is "" after a failure.
int Read_Root_File(const std::string& path, std::string& text, size_t limit = 1 << 20);

#endif
