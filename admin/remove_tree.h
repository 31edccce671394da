// Remove_Inside: removes what a folder holds, through descriptors: each
// name is removed with unlinkat in its folder, and a folder is entered
// only by an O_NOFOLLOW open, so a link swapped in meanwhile is removed,
// never followed.
#ifndef ORVANE_ADMIN_REMOVE_TREE_H
#define ORVANE_ADMIN_REMOVE_TREE_H

#include <string>
#include <vector>

// Removes every name in the folder at path but those in keep. 0, or a
// negative errno from the first name that could not be removed.
int Remove_Inside(const std::string& path, const std::vector<std::string>& keep = {});

// Removes the names given in the folder at path (a folder planted at one,
// too); a name that is not there is no error.
int Remove_Names(const std::string& path, const std::vector<std::string>& names);

#endif
