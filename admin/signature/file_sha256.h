// File_Sha256: the SHA-256 of a whole open file, read in pieces, so that a
// large archive is never held in memory.
#ifndef ORVANE_FILE_SHA256_H
#define ORVANE_FILE_SHA256_H

#include <string>

// Sets hex to the lower-case hex SHA-256 (64 digits) of the file open on
// fd, read with pread from its start to its end; the descriptor's offset
// is left as it was. Returns 0, or a negative errno when a read fails
// (-EBADF, -EISDIR, -EIO, ...); hex is then "".
int File_Sha256(int fd, std::string& hex);

#endif
