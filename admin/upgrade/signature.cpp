// The archive's signature: the archive copied into the stage, where only
// root reaches it, so that the file checked is the file unpacked; then,
// unless --unsigned, checked against the release's SHA256SUMS and
// SHA256SUMS.minisig beside it with the installed package's trusted keys,
// before anything of it is unpacked. A key that a new release brings is
// trusted only once that release, signed by a key trusted before it, is
// installed.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"
#include "release_signature.h"
#include "say.h"
#include "upgrade.h"

namespace {

// A refusal that a missing file of the release gives: an archive of one's
// own build has none, and --unsigned is its way in.
bool Release_Files_Absent(Release_Check check) {
    return check == Release_Check::Keys_Missing || check == Release_Check::No_Trusted_Key ||
           check == Release_Check::Signature_Missing || check == Release_Check::Checksums_Missing;
}

}  // namespace

void Copy_Archive(Upgrade_Job& job) {
    int opened = open(job.archive.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) Fail("cannot read " + job.archive + " (" + strerror(errno) + ")" + kUnchanged);
    Fd_Guard from(opened);
    struct stat st;
    if (fstat(from.Get(), &st) != 0 || !S_ISREG(st.st_mode)) Fail("no archive " + job.archive);
    job.copy = job.stage + "/archive.tar.gz";
    int made = open(job.copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) Fail("cannot copy " + job.archive + " into " + job.stage + " (" + strerror(errno) + ")" + kUnchanged);
    job.copy_fd.Reset(made);
    Stage_Holds(job.copy);
    char buf[65536];
    for (;;) {
        ssize_t n = read(from.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot read " + job.archive + " (" + strerror(errno) + ")" + kUnchanged);
        if (n == 0) break;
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
        Tell("installing " + job.archive + " without checking a signature (--unsigned)");
        return;
    }
    Release_Files files =
        Release_Files_Beside(Keys_To_Check_With(job), job.archive, job.copy_fd.Get());
    Release_Verdict verdict = Verify_Release(files);
    if (verdict.check != Release_Check::Verified) {
        std::string line = Release_Verdict_Line(verdict) + kUnchanged;
        if (Release_Files_Absent(verdict.check))
            line += "; an archive of your own build, which has no signature, installs with upgrade --unsigned ARCHIVE";
        Fail(line);
    }
    Tell(Release_Verdict_Line(verdict));
    job.record.signed_release = true;
    job.record.key_id = verdict.key_id;
    job.record.trusted_comment = verdict.trusted_comment;
}
