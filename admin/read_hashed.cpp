/*
 * Reads a file by position in pieces of at most 64 KiB, hands each piece to the optional copy and
 * then to the SHA-256, and reports how the read ended. Early exits go through Ended, which leaves
 * the digest empty; only a read that passes the final look beyond size gets one.
 */
#include "read_hashed.h"

#include <cerrno>
#include <string_view>
#include <unistd.h>

#include "sha256.h"

namespace {

Hashed_Read Ended(Read_End end, int error = 0) {
    Hashed_Read result;
    result.end = end;
    result.error = error;
    return result;
}

// 0, or the errno of the write that failed.
int Write_All(int to, const char* data, size_t length) {
    for (size_t done = 0; done < length;) {
        ssize_t n = write(to, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // write may take only part of the piece, so the next turn sends the rest from done.
        done += size_t(n);
    }
    return 0;
}

}  // namespace

Hashed_Read Read_Hashed(int from, off_t size, int to, bool (*stop)()) {
    Sha256 digest;
    char buf[65536];
    for (off_t at = 0; at < size;) {
        if (stop && stop()) return Ended(Read_End::Stopped);
        // A size of 70000 asks for 65536 bytes, then 4464.
        size_t want = size - at < off_t(sizeof buf) ? size_t(size - at) : sizeof buf;
        ssize_t n = pread(from, buf, want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Ended(Read_End::Read_Failed, errno);
        if (n == 0) return Ended(Read_End::Shrank);
        if (to >= 0)
            if (int error = Write_All(to, buf, size_t(n))) return Ended(Read_End::Write_Failed, error);
        digest.Add(std::string_view(buf, size_t(n)));
        at += n;
    }
    ssize_t more;
    do more = pread(from, buf, 1, size);
    while (more < 0 && errno == EINTR);
    if (more < 0) return Ended(Read_End::Read_Failed, errno);
    if (more > 0) return Ended(Read_End::Grew);
    Hashed_Read result = Ended(Read_End::Done);
    result.sha256 = digest.Hex();
    return result;
}
