/*
 * Fills a socket address from a path, refusing one that does not fit.
 */
#include "unix_address.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

int Unix_Address(const std::string& path, sockaddr_un& addr) {
    addr = {};
    // An equal size is refused too, as the NUL needs a byte.
    if (path.size() >= sizeof addr.sun_path) return -ENAMETOOLONG;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return 0;
}
