// Unix_Address: the address of the Unix stream socket at path, for bind(2)
// and connect(2) (pass sizeof addr as its length).
//
// Returns 0 with addr filled (the family, and the path with its NUL inside
// sun_path), or -ENAMETOOLONG when the path does not fit, leaving addr
// zero-filled.
#ifndef PLATFORM_UNIX_ADDRESS_H
#define PLATFORM_UNIX_ADDRESS_H

#include <string>
#include <sys/un.h>

int Unix_Address(const std::string& path, sockaddr_un& addr);

#endif
