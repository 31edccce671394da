// The steps of upgrade [--downgrade] [--unsigned] ARCHIVE, one file each, in the order
// that upgrade.cpp runs them. Each refusal fails the action (say.h) with
// its line, before anything of the install was changed.
#ifndef ORVANE_ADMIN_UPGRADE_H
#define ORVANE_ADMIN_UPGRADE_H

#include <string>
#include <sys/types.h>
#include <vector>

#include "fd_guard.h"
#include "release_record.h"
#include "settings.h"

extern const char kUnchanged[];  // "; nothing was changed"

struct Upgrade_Job {
    std::string package;     // the installed package's folder
    std::string archive;     // the archive, its links resolved
    bool downgrade = false;  // --downgrade: a lower version may be installed
    bool unsigned_ok = false;  // --unsigned: installed without a signature
    Fd_Guard archive_fd;     // open on the archive: every read of it is through this one descriptor
    off_t archive_size = 0;  // its size when opened, the most that is read of it
    std::string archive_sha256;  // its SHA-256 where it lies, once the signed list names it
    std::string copy;        // STAGE/archive.tar.gz, root's copy of the archive, which is checked and unpacked
    Fd_Guard copy_fd;        // open on it
    std::string copy_sha256;  // the copy's SHA-256, of its bytes as they were copied
    Release_Record record;   // what is recorded of the archive once installed
    std::string stage;       // PACKAGE/.upgrade-XXXXXX, root's alone (0700)
    std::string unpacked;    // STAGE/archive, where the archive is unpacked
    std::string fresh;       // the unpacked package's folder (the one holding init/orvane.sh)
    std::vector<std::string> files;  // its regular files but INFO and etc/'s, relative to fresh, sorted
    bool has_info = false;   // it holds an INFO
};

// upgrade/lock.cpp: the seconds that ORVANE_UPGRADE_WAIT gives (60 when it
// is unset or empty); then the upgrades' lock, PACKAGE/.upgrade.lock,
// taken within that time, held while the descriptor is open.
int Upgrade_Wait_Seconds(const Admin_Settings& settings);
// What is wrong with a wait that is no number, and its fix, as upgrade and
// check say them.
std::string Upgrade_Wait_Fault(const std::string& text);
extern const char kUpgradeWaitFix[];
Fd_Guard Take_Upgrade_Lock(const std::string& package, int wait_seconds);
// The upgrades' lock file in the package's folder (open on package_fd),
// made when missing, by a no-follow open, and made root's 0600 when root
// runs: a descriptor of it, or a negative errno. start makes it, so that a
// check holds it shared from the first start on.
extern const char kUpgradeLockName[];
int Make_Upgrade_Lock(int package_fd);
// For check: a shared lock on the upgrades' lock, so that no upgrade
// starts while check looks; held while held is open. 1 when held, 0 when
// there is no lock file to take (or one of a wrong kind, which check names),
// -1 when an upgrade holds it.
int Share_Upgrade_Lock(const std::string& package, Fd_Guard& held);

// upgrade/stage_guard.cpp: the stage, removed with all it holds when the
// guard ends. upgrade/unpack.cpp: the archive unpacked by tar into a
// folder inside it, so that no one but root reaches what tar makes,
// whatever modes and owners it gives.
class Stage_Guard {
public:
    explicit Stage_Guard(const std::string& package);  // makes it, or fails
    ~Stage_Guard();
    Stage_Guard(const Stage_Guard&) = delete;
    Stage_Guard& operator=(const Stage_Guard&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
// What the upgrade made in the stage (the copy, the folder unpacked
// into): one of them gone means the stage was removed under it. Once
// the renames begin, a stage removed means a part of the package is new.
void Stage_Holds(const std::string& path);
void Stage_Renames_Begin();
void Unpack_Archive(const Upgrade_Job& job);

// upgrade/signature.cpp: the archive opened (archive_fd, archive_size);
// the release's signature and list checked with the installed package's
// trusted keys (none with --unsigned), then the archive's digest where it
// lies, read to its size (archive_sha256); the archive copied into the
// stage (copy, copy_fd, copy_sha256) when it fits, digested as it is
// copied, and refused at once when those bytes are not the ones read;
// then the copy's digest checked against the list, or with --unsigned a
// line that says none is.
void Open_Archive(Upgrade_Job& job);
void Verify_Release_List(Upgrade_Job& job);
void Copy_Archive(Upgrade_Job& job);
// upgrade/pinned_keys.cpp: the path of the trusted keys to check it with;
// whether the installed keys file is that one (else they come from the
// archive's copy).
std::string Keys_To_Check_With(const Upgrade_Job& job);
bool Installed_Keys_Hold(const Upgrade_Job& job);
void Verify_Archive(Upgrade_Job& job);

// upgrade/read_stage.cpp: what the archive put into the stage, walked
// without following anything: fills fresh, files and has_info. Refuses a package
// whose folder in the archive's paths is not the installed one.
void Read_Stage(Upgrade_Job& job);

// upgrade/sums.cpp: the files against the archive's INFO; an archive
// without one is refused but with --downgrade, as its version cannot be
// compared.
void Check_Against_Info(const Upgrade_Job& job);

// upgrade/fit.cpp: refuses a package that would break the install.
void Refuse_Unfit(const Upgrade_Job& job);

// upgrade/install.cpp: every folder that a file goes to is on the stage's
// file system; then the files renamed into place.
void Refuse_Other_File_Systems(const Upgrade_Job& job);
void Install_Files(const Upgrade_Job& job);

// Whether SIGINT, SIGTERM or SIGHUP came since Catch_Stop_Signals; the
// upgrade's end when one did.
void Catch_Stop_Signals();
bool Stop_Signal_Came();
void Stop_If_Signalled();

#endif
