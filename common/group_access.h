// Group_Access: who may use the files a stand-in keeps in a folder.
//
// A folder whose group may write it is shared with that group: the files
// made in it get mode 0660 and the folder's group, so that every member may
// use them. Any other folder keeps its files to their owner (0600).
#ifndef ORVANE_COMMON_GROUP_ACCESS_H
#define ORVANE_COMMON_GROUP_ACCESS_H

#include <string>
#include <sys/types.h>

struct Group_Access {
    bool shared = false;
    gid_t group = gid_t(-1);  // the folder's group when shared, else -1 (leave as made)
    mode_t file_mode = 0600;
    mode_t umask_for_sockets = 0177;
};

// Reads the access of folder; an unreadable folder counts as owner-only.
Group_Access Group_Access_Of(const std::string& folder);

// Gives the file open on fd the mode and group of access, when it is the
// caller's own (a file that another user made is left as it is); 0 or
// -errno.
int Apply_Group_Access(int fd, const Group_Access& access);

// A file just opened (fd, or a negative errno) given access: fd, or the
// negative errno with fd closed.
int With_Group_Access(int fd, const Group_Access& access);

#endif
