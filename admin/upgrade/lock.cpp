// One upgrade at a time: a flock(2) on a root-only file in the package's
// own folder, which only root may write.
#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_kind.h"
#include "folder_fd.h"
#include "lock_with_deadline.h"
#include "open_regular.h"
#include "say.h"
#include "upgrade.h"

namespace {

// Longer waits are cut to this, so that the milliseconds fit an int.
const int kWaitMostSeconds = 2000000;

}  // namespace

const char kUpgradeLockName[] = ".upgrade.lock";

int Upgrade_Wait_Seconds(const Admin_Settings& settings) {
    const std::string& text = settings.upgrade_wait;
    int seconds = 60;
    if (!text.empty() && !Seconds_Of(text, kWaitMostSeconds, seconds))
        Fail(Upgrade_Wait_Fault(text) + kUnchanged + "; fix: " + kUpgradeWaitFix);
    return seconds;
}

std::string Upgrade_Wait_Fault(const std::string& text) {
    return "ORVANE_UPGRADE_WAIT=" + Shell_Quote(text) +
           " is not a number of seconds, so upgrade cannot tell how long to wait for another upgrade";
}

const char kUpgradeWaitFix[] = "unset ORVANE_UPGRADE_WAIT # an upgrade then waits up to 60 seconds for another";

int Make_Upgrade_Lock(int package_fd) {
    int opened = Open_Regular_At(package_fd, kUpgradeLockName, O_RDONLY | O_CREAT, 0600);
    if (opened < 0) return opened;
    if (geteuid() == 0 && (fchown(opened, 0, 0) != 0 || fchmod(opened, 0600) != 0)) {
        int error = errno;
        close(opened);
        return -error;
    }
    return opened;
}

Fd_Guard Take_Upgrade_Lock(const std::string& package, int wait_seconds) {
    const std::string name = kUpgradeLockName, lock = package + "/" + name;
    int package_fd = Open_Folder(package);
    if (package_fd < 0) Fail("cannot make " + lock);
    Fd_Guard folder(package_fd);
    int opened = Make_Upgrade_Lock(folder.Get());
    if (opened < 0) {
        // The name may have changed since the open: its count of names is
        // said only when it was seen.
        struct stat st {};
        bool seen = fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        File_Kind kind = seen ? Kind_Of_Mode(st.st_mode) : File_Kind::Missing;
        if (opened == -EMLINK)
            Fail(lock + " has " + (seen && st.st_nlink > 1 ? std::to_string(st.st_nlink) : std::string("more than one")) +
                 " names (a hard link), so no upgrade can take its lock; fix: rm " + Shell_Quote(lock));
        if (kind != File_Kind::Missing && kind != File_Kind::File)
            Fail(lock + " is " + Kind_Words(kind) + ", not a regular file, so no upgrade can take its lock; fix: " +
                 Removal_Command(kind, lock));
        Fail("cannot make " + lock + " (" + strerror(-opened) + ")");
    }
    Fd_Guard file(opened);
    int rc = Lock_With_Deadline(file.Get(), wait_seconds * 1000);
    // Only checks hold it shared: when a shared lock can be had, a check
    // holds it, not an upgrade.
    if (rc == -ETIMEDOUT && flock(file.Get(), LOCK_SH | LOCK_NB) == 0)
        Fail("a check of " + package + " has held the upgrades' lock for over " + std::to_string(wait_seconds) +
             " s; nothing was changed (run this upgrade again when the check has ended)");
    if (rc == -ETIMEDOUT)
        Fail("another upgrade of " + package + " has run for over " + std::to_string(wait_seconds) +
             " s; nothing was changed (run this one again when it has ended)");
    if (rc != 0) Fail("cannot lock " + lock + " (" + strerror(-rc) + ")");
    return file;
}

int Share_Upgrade_Lock(const std::string& package, Fd_Guard& held) {
    int package_fd = Open_Folder(package);
    if (package_fd < 0) return 0;
    Fd_Guard folder(package_fd);
    int opened = Open_Regular_At(folder.Get(), kUpgradeLockName, O_RDONLY);
    if (opened < 0) return 0;
    Fd_Guard file(opened);
    if (flock(file.Get(), LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK ? -1 : 0;
    held.Reset(file.Release());
    return 1;
}
