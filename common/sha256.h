// SHA-256, in one piece or streamed: session files are named after a
// digest of their token (so that the store never holds a token), and root's
// program compares the package's files, INFO and a release's archive with
// their sums. A file is digested in pieces, never held in memory whole.
#ifndef ORVANE_SHA256_H
#define ORVANE_SHA256_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A digest fed in pieces: Add any number of times, then Hex once.
class Sha256 {
public:
    void Add(std::string_view data);
    // Lower-case hex digest (64 characters) of everything added.
    std::string Hex();

private:
    std::array<uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char block_[64] = {};
    size_t filled_ = 0;
    uint64_t bytes_ = 0;
};

// Lower-case hex digest (64 characters) of data.
std::string Sha256_Hex(std::string_view data);

// Sets hex to the lower-case hex digest of the file open on fd, read in
// pieces with pread from its start to its end (past 2 GiB on 32-bit builds
// too); the descriptor's offset is left as it was. Returns 0, or a
// negative errno when a read fails (-EBADF, -EISDIR, -EIO, ...); hex is
// then "".
int Sha256_File_Hex(int fd, std::string& hex);

#endif
