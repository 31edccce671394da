// Write_File_Atomic: replaces the file at path with text so that a crash
// or a kill at any moment leaves either the old file or the new one, whole:
// a temporary file in the same folder is given its mode and owner, then
// written, flushed and closed, renamed over path, and the folder is flushed.
//
// options.mode is the new file's mode (not masked by the umask);
// options.group and options.owner, when not -1, its group and owner (a
// change the caller may not make fails the write). With options.locked the
// caller holds a lock that keeps out every other writer of path: the
// temporary then has the fixed name ".<name>.tmp", and whatever a killed
// writer left under that name is removed first, so nothing of it stays
// behind. Without it the temporary has a unique name.
//
// A symbolic link at path is replaced, not written through; callers that
// must not replace one check first.
//
// Returns 0, or the negative errno of the step that failed. When a step up
// to the rename fails, the temporary is removed and path is left as it was;
// when only the final folder flush fails, the new file is in place but may
// not survive a crash.
#ifndef ORVANE_COMMON_WRITE_FILE_ATOMIC_H
#define ORVANE_COMMON_WRITE_FILE_ATOMIC_H

#include <string>
#include <string_view>
#include <sys/types.h>

struct Atomic_Write_Options {
    mode_t mode = 0600;
    gid_t group = gid_t(-1);
    uid_t owner = uid_t(-1);
    bool locked = false;
};

int Write_File_Atomic(const std::string& path, std::string_view text, const Atomic_Write_Options& options);

#endif
