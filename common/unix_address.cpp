/*
 * Fills a socket address from a path and words the message for a path too long for one.
 */
#include "unix_address.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

std::string Socket_Path_Too_Long(const std::string& path) {
    return "the client's socket path " + path + " is " + std::to_string(path.size()) +
           " bytes long, over the system's limit of " + std::to_string(kSocketPathMost) + " (" +
           std::to_string(kSocketPathMost + 1) + " with its end byte), so the client cannot listen";
}

int Unix_Address(const std::string& path, sockaddr_un& addr) {
    addr = {};
    // The >= keeps a byte for the NUL copied below: with a 108-byte sun_path, 107 bytes fit and
    // 108 are refused.
    if (path.size() >= sizeof addr.sun_path) return -ENAMETOOLONG;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return 0;
}
