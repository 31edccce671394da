/*
 * Carries one rc through the steps of the replacement: after a failure the later steps are
 * skipped, except the close, so the caller gets the first error. A failure up to the rename also
 * removes the temporary. The temporary lies in path's own folder because rename cannot cross file
 * systems.
 */
#include "write_file_atomic.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"
#include "path_parts.h"
#include "platform_contract.h"

namespace {

// Opens the temporary; fills tmp with its path.
int Open_Temporary(const std::string& path, bool locked, std::string& tmp) {
    std::string folder = Folder_Of(path);
    if (locked) {
        tmp = Settings_Temporary_Path(path);
        // O_EXCL below refuses a name that exists, so a leftover must go first; ENOENT just means
        // there was none.
        if (unlink(tmp.c_str()) != 0 && errno != ENOENT) return -errno;
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd >= 0 ? fd : -errno;
    }
    tmp = folder + "/." + Base_Of(path) + ".XXXXXX";
    // mkostemp writes the name it chose over the X's in tmp, which the caller later renames or
    // removes.
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

int Write_All(int fd, std::string_view text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        // write may take only part of the text; the next round goes on from there.
        done += size_t(n);
    }
    return 0;
}

}  // namespace

int Write_File_Atomic(const std::string& path, std::string_view text, const Atomic_Write_Options& options) {
    std::string tmp;
    int opened = Open_Temporary(path, options.locked, tmp);
    if (opened < 0) return opened;
    Fd_Guard file(opened);
    int rc = 0;
    if (fchmod(file.Get(), options.mode) != 0) rc = -errno;
    if (rc == 0 && (options.owner != uid_t(-1) || options.group != gid_t(-1)) &&
        fchown(file.Get(), options.owner, options.group) != 0)
        rc = -errno;
    if (rc == 0) rc = Write_All(file.Get(), text);
    if (rc == 0 && fsync(file.Get()) != 0) rc = -errno;
    if (close(file.Release()) != 0 && rc == 0) rc = -errno;
    if (rc == 0 && rename(tmp.c_str(), path.c_str()) != 0) rc = -errno;
    if (rc != 0) {
        unlink(tmp.c_str());
        return rc;
    }
    // The rename is a change to the folder, so flushing the file alone would not make it last
    // through a crash.
    Fd_Guard folder(open(Folder_Of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid() || fsync(folder.Get()) != 0) return -errno;
    return 0;
}
