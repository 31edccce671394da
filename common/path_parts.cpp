/*
 * Cuts the path at its last slash: "/a/b" gives "/a" and "b", "/a/" gives "/a" and "".
 */
#include "path_parts.h"

std::string Folder_Of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Base_Of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
