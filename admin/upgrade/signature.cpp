// The archive's signature: unless --unsigned, the release's SHA256SUMS and
// SHA256SUMS.minisig beside it are checked first with the installed
// package's trusted keys (small files, before the archive is copied);
// then the archive is copied into the stage, where only root reaches it,
// if it fits, and no more than its size when opened, so that the file
// checked is the file unpacked; then its digest is checked against the
// list, before anything of it is unpacked. A key that a new release brings is
// trusted only once that release, signed by a key trusted before it, is
// installed.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "fd_guard.h"
#include "release_signature.h"
#include "say.h"
#include "upgrade.h"

namespace {

// A package that trusts no key: an archive of one's own build, which has
// no signature, installs with --unsigned. A package that trusts one never
// says so, whatever file of the release is missing: anyone who can drop
// the signature's files from a mirror would be told how to skip the check.
bool Trusts_No_Key(Release_Check check) {
    return check == Release_Check::Keys_Missing || check == Release_Check::No_Trusted_Key;
}

// The refusal of a release that is not verified, and the upgrade's end.
[[noreturn]] void Refuse_Release(const Release_Verdict& verdict, const Upgrade_Job& job) {
    std::string line = Release_Verdict_Line(verdict) + kUnchanged;
    if (Trusts_No_Key(verdict.check))
        line += "; an archive of your own build, which has no signature, installs with upgrade --unsigned ARCHIVE";
    else if (verdict.check == Release_Check::Signature_Missing || verdict.check == Release_Check::Checksums_Missing)
        line += "; fix: # put the release's SHA256SUMS and SHA256SUMS.minisig, as published with it, beside " +
                Shell_Quote(job.archive);
    Fail(line);
}

}  // namespace

void Verify_Release_List(const Upgrade_Job& job) {
    // Keys that must come from the archive's copy are checked after it.
    if (job.unsigned_ok || !Installed_Keys_Hold(job)) return;
    // Every check but the archive's digest: with no archive to read, a
    // release that passes them ends at that one.
    Release_Verdict verdict = Verify_Release(Release_Files_Beside(job.package + "/conf/trusted-keys", job.archive, -1));
    if (verdict.check != Release_Check::Archive_Unreadable) Refuse_Release(verdict, job);
}

void Copy_Archive(Upgrade_Job& job) {
    int opened = open(job.archive.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) Fail("cannot read " + job.archive + " (" + strerror(errno) + ")" + kUnchanged);
    Fd_Guard from(opened);
    struct stat st;
    if (fstat(from.Get(), &st) != 0 || !S_ISREG(st.st_mode)) Fail("no archive " + job.archive);
    // An archive that does not fit is never copied in part: the file
    // system is the package's, which its running parts need.
    struct statvfs fs;
    if (statvfs(job.stage.c_str(), &fs) == 0) {
        unsigned long long free_bytes = (unsigned long long)fs.f_bavail * fs.f_frsize;
        if ((unsigned long long)st.st_size > free_bytes)
            Fail("cannot copy " + job.archive + " into the package: it is " + std::to_string((long long)st.st_size / 1024) +
                 " KiB, and the file system of " + job.package + " has " + std::to_string(free_bytes / 1024) +
                 " KiB free" + kUnchanged + "; fix: df -h " + Shell_Quote(job.package) +
                 " # then free space on that file system, or check that ARCHIVE is the package's archive");
    }
    job.copy = job.stage + "/archive.tar.gz";
    int made = open(job.copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) Fail("cannot copy " + job.archive + " into " + job.stage + " (" + strerror(errno) + ")" + kUnchanged);
    job.copy_fd.Reset(made);
    Stage_Holds(job.copy);
    char buf[65536];
    // No more than it was when opened: one that grows meanwhile is refused.
    for (off_t copied = 0;;) {
        ssize_t n = read(from.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot read " + job.archive + " (" + strerror(errno) + ")" + kUnchanged);
        if (n == 0) break;
        copied += n;
        if (copied > st.st_size) Fail(job.archive + " grew while it was copied" + kUnchanged);
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(job.copy_fd.Get(), buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && (errno == ENOSPC || errno == EDQUOT))
                Fail("cannot copy " + job.archive + " into the package: the file system of " + job.package + " is full" +
                     kUnchanged + "; fix: df -h " + Shell_Quote(job.package) + " # then free space on that file system");
            if (w < 0) Fail("cannot copy " + job.archive + " into " + job.stage + " (" + strerror(errno) + ")" + kUnchanged);
            done += w;
        }
    }
}

void Verify_Archive(Upgrade_Job& job) {
    if (job.unsigned_ok) {
        Say_To_Stdout("installing " + job.archive + " without checking a signature (--unsigned)");
        return;
    }
    Release_Files files =
        Release_Files_Beside(Keys_To_Check_With(job), job.archive, job.copy_fd.Get());
    Release_Verdict verdict = Verify_Release(files);
    if (verdict.check != Release_Check::Verified) Refuse_Release(verdict, job);
    Say_To_Stdout(Release_Verdict_Line(verdict));
    job.record.signed_release = true;
    job.record.key_id = verdict.key_id;
    job.record.trusted_comment = verdict.trusted_comment;
}
