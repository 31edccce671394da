// Unix_Address: the address of the Unix stream socket at path, for bind(2)
// and connect(2) (pass sizeof addr as its length).
//
// Returns 0 with addr filled (the family, and the path with its NUL inside
// sun_path), or -ENAMETOOLONG when the path does not fit, leaving addr
// zero-filled.
#ifndef ORVANE_COMMON_UNIX_ADDRESS_H
#define ORVANE_COMMON_UNIX_ADDRESS_H

#include <string>
#include <sys/un.h>

int Unix_Address(const std::string& path, sockaddr_un& addr);

// The longest path that a Unix socket's address takes: sun_path less its
// closing NUL (107 bytes on Linux).
constexpr size_t kSocketPathMost = sizeof(sockaddr_un::sun_path) - 1;

// Why the client's socket path cannot be listened on, for a path longer
// than kSocketPathMost: "the client's socket path PATH is N bytes long,
// over the system's limit of 107 (108 with its end byte), so the client
// cannot listen".
std::string Socket_Path_Too_Long(const std::string& path);

#endif
