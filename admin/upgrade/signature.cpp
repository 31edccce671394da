// The archive's signature: unless --unsigned, the release's SHA256SUMS and
// SHA256SUMS.minisig beside it are checked first with the installed
// package's trusted keys (small files, before the archive is read); then
// the archive, where it lies, is read to the size it had when opened and
// its digest weighed against the list, so that one that is not the
// release's is refused before any byte of it is copied, however large.
// Then it is copied into the stage, where only root reaches it, if it
// fits, digested as it is copied and never past that size, so that the
// bytes copied are the bytes checked; the copy's digest is weighed against
// the list before anything of it is unpacked. A key that a new release brings is
// trusted only once that release, signed by a key trusted before it, is
// installed.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "fd_guard.h"
#include "read_hashed.h"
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

// The refusal of an archive that was not read whole, to the size it had:
// while it was read (checked) or copied.
[[noreturn]] void Refuse_Read(const Hashed_Read& read, const Upgrade_Job& job, const char* when) {
    if (read.end == Read_End::Stopped) Stop_If_Signalled();
    if (read.end == Read_End::Grew) Fail(job.archive + " grew while it was " + when + kUnchanged);
    if (read.end == Read_End::Shrank) Fail(job.archive + " shrank while it was " + when + kUnchanged);
    Fail("cannot read " + job.archive + " (" + strerror(read.error) + ")" + kUnchanged);
}

}  // namespace

void Open_Archive(Upgrade_Job& job) {
    int opened = open(job.archive.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) Fail("cannot read " + job.archive + " (" + strerror(errno) + ")" + kUnchanged);
    job.archive_fd.Reset(opened);
    struct stat st;
    if (fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) Fail("no archive " + job.archive);
    job.archive_size = st.st_size;
}

void Verify_Release_List(Upgrade_Job& job) {
    // Keys that must come from the archive's copy are checked after it.
    if (job.unsigned_ok || !Installed_Keys_Hold(job)) return;
    // Every check but the archive's digest: with no archive to read, a
    // release that passes them ends at that one.
    Release_Files files = Release_Files_Beside(job.package + "/conf/trusted-keys", job.archive, -1);
    Release_Verdict verdict = Verify_Release(files);
    if (verdict.check != Release_Check::Archive_Unreadable) Refuse_Release(verdict, job);
    Hashed_Read read = Read_Hashed(job.archive_fd.Get(), job.archive_size, -1, Stop_Signal_Came);
    if (read.end != Read_End::Done) Refuse_Read(read, job, "read");
    files.archive_sha256 = read.sha256;
    verdict = Verify_Release(files);
    if (verdict.check != Release_Check::Verified) Refuse_Release(verdict, job);
    job.archive_sha256 = read.sha256;
}

void Copy_Archive(Upgrade_Job& job) {
    // An archive that does not fit is never copied in part: the file
    // system is the package's, which its running parts need.
    struct statvfs fs;
    if (statvfs(job.stage.c_str(), &fs) == 0) {
        unsigned long long free_bytes = (unsigned long long)fs.f_bavail * fs.f_frsize;
        if ((unsigned long long)job.archive_size > free_bytes)
            Fail("cannot copy " + job.archive + " into the package: it is " +
                 std::to_string((long long)job.archive_size / 1024) + " KiB, and the file system of " + job.package +
                 " has " + std::to_string(free_bytes / 1024) + " KiB free" + kUnchanged + "; fix: df -h " +
                 Shell_Quote(job.package) + " # then free space on that file system, or check that ARCHIVE is the package's archive");
    }
    job.copy = job.stage + "/archive.tar.gz";
    int made = open(job.copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) Fail("cannot copy " + job.archive + " into " + job.stage + " (" + strerror(errno) + ")" + kUnchanged);
    job.copy_fd.Reset(made);
    Stage_Holds(job.copy);
    // No more than its size when opened: one that grows meanwhile is
    // refused at the first byte past it, which is never copied.
    Hashed_Read copied = Read_Hashed(job.archive_fd.Get(), job.archive_size, job.copy_fd.Get(), Stop_Signal_Came);
    if (copied.end == Read_End::Write_Failed && (copied.error == ENOSPC || copied.error == EDQUOT))
        Fail("cannot copy " + job.archive + " into the package: the file system of " + job.package + " is full" +
             kUnchanged + "; fix: df -h " + Shell_Quote(job.package) + " # then free space on that file system");
    if (copied.end == Read_End::Write_Failed)
        Fail("cannot copy " + job.archive + " into " + job.stage + " (" + strerror(copied.error) + ")" + kUnchanged);
    if (copied.end != Read_End::Done) Refuse_Read(copied, job, "copied");
    // Other bytes than the ones checked where they lay: someone changes it.
    if (!job.archive_sha256.empty() && copied.sha256 != job.archive_sha256)
        Fail(job.archive + " changed while it was copied" + kUnchanged);
    job.copy_sha256 = copied.sha256;
}

void Verify_Archive(Upgrade_Job& job) {
    if (job.unsigned_ok) {
        Say_To_Stdout("installing " + job.archive + " without checking a signature (--unsigned)");
        return;
    }
    // The copy's digest as it was copied: the bytes that are unpacked.
    Release_Files files = Release_Files_Beside(Keys_To_Check_With(job), job.archive, -1);
    files.archive_sha256 = job.copy_sha256;
    Release_Verdict verdict = Verify_Release(files);
    if (verdict.check != Release_Check::Verified) Refuse_Release(verdict, job);
    Say_To_Stdout(Release_Verdict_Line(verdict));
    job.record.signed_release = true;
    job.record.key_id = verdict.key_id;
    job.record.trusted_comment = verdict.trusted_comment;
}
