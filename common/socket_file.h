// A Unix socket reached without following a link: its name is opened as a
// file (O_PATH | O_NOFOLLOW) in a folder opened the same way, checked to be
// a socket, and connected to through that descriptor, so a link or another
// file swapped in at its name is never reached. Who serves it is then
// asked of the connection (SO_PEERCRED), never taken from the file.
#ifndef ORVANE_SOCKET_FILE_H
#define ORVANE_SOCKET_FILE_H

#include <string>
#include <sys/stat.h>
#include <sys/un.h>

#include "fd_guard.h"

// Opens name in the folder at folder. 0 with file and st (the socket
// file's own), or a negative errno: open's own (-ENOENT, -ENOTDIR for a
// folder that is a link, -EACCES), -ELOOP for a link at the name,
// -ENOTSOCK for a file of another kind (st then says which).
int Open_Socket_File(const std::string& folder, const char* name, Fd_Guard& file, struct stat& st);

// The address that connects to the socket file open on fd, for connect(2)
// with sizeof addr: 0, or -ENAMETOOLONG.
int Socket_File_Address(int fd, sockaddr_un& addr);

#endif
