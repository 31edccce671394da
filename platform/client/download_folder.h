// The client's download folder, below its home: reached one name at a time
// from the home's descriptor, never through a symbolic link.
#ifndef ONDREL_DOWNLOAD_FOLDER_H
#define ONDREL_DOWNLOAD_FOLDER_H

#include <string>

#include "group_access.h"

// Opens each name of below (a relative path, "downloads" or "media/films")
// in turn as a folder, from the folder open on home_fd. With make_as, a
// missing name is made, shared as that access says; without it the folder
// must be there. 0, or the negative errno of the name that failed
// (-ENOTDIR for a file there, -ELOOP for a symbolic link).
int Reach_Download_Folder(int home_fd, const std::string& below, const Group_Access* make_as);

#endif
