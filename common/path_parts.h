// A path's folder and last name, as the text says them (nothing is
// looked up).
#ifndef ORVANE_COMMON_PATH_PARTS_H
#define ORVANE_COMMON_PATH_PARTS_H

#include <string>

// The folder part of path: "." when it has none, "/" for a name at the root.
std::string Folder_Of(const std::string& path);

// What follows the last '/' of path; the whole path when it has none.
std::string Base_Of(const std::string& path);

#endif
