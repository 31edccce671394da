// Read_Hashed: a file that others may change read once, to the size it
// had when it was judged, digested as it is read and, when asked, copied
// as it is read, so that the bytes copied are the bytes digested. It
// never reads past that size: a file that grew meanwhile is told apart
// (one byte past the size is looked at, never copied), and so is one
// that shrank.
#ifndef ORVANE_ADMIN_READ_HASHED_H
#define ORVANE_ADMIN_READ_HASHED_H

#include <string>
#include <sys/types.h>

enum class Read_End {
    Done,          // size bytes read (and written), and no more there
    Grew,          // size bytes read, and more were there: the file grew
    Shrank,        // the file ended before size bytes
    Read_Failed,   // a read failed (error)
    Write_Failed,  // a write to the copy failed (error: ENOSPC when full, ...)
    Stopped,       // stop said so between two pieces
};

struct Hashed_Read {
    Read_End end = Read_End::Read_Failed;
    int error = 0;       // the errno of a failed read or write
    std::string sha256;  // Done only: the lower-case hex SHA-256 of the size bytes
};

// Reads the first size bytes of the file open on from with pread, from
// its start whatever its offset (which stays as it was), and writes each
// piece to to as it goes unless to is -1; asks stop (when given) before
// each piece, so that a long read ends when it says so. Whatever the end,
// what was written is a start of what was read; the caller removes a
// copy that did not end Done.
Hashed_Read Read_Hashed(int from, off_t size, int to, bool (*stop)() = nullptr);

#endif
