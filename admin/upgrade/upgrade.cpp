// upgrade [--downgrade] [--unsigned] ARCHIVE: checks its release's
// signature and ARCHIVE's digest (unless --unsigned), copies ARCHIVE inside
// the package, digested as it is copied, checks the copy's digest, unpacks
// the copy, checks each file against the archive's INFO (when it has one), refuses
// another architecture, a lower version (unless --downgrade) and programs
// that do not load here, then renames each file into place; keeps etc/,
// the running client and the user's settings. Every package folder is
// root's 0755 afterwards (etc/ keeps the web group's 2775), and the
// release record (release_record.h) says how the archive was checked.
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "actions.h"
#include "folder_fd.h"
#include "prepare.h"
#include "release_judgement.h"
#include "say.h"
#include "upgrade.h"

const char kUnchanged[] = "; nothing was changed";

namespace {

volatile sig_atomic_t stop_signal = 0;

void Note_Stop_Signal(int) { stop_signal = 1; }

}  // namespace

// A signal before the first rename ends the upgrade, and the stage goes
// with it; once files are renamed, the install runs to its end.
void Stop_If_Signalled() {
    if (Stop_Signal_Came()) Fail("the upgrade was stopped by a signal" + std::string(kUnchanged));
}

void Catch_Stop_Signals() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = Note_Stop_Signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

bool Stop_Signal_Came() { return stop_signal != 0; }

int Upgrade_Action(const Admin_Settings& settings, const std::vector<std::string>& args) {
    Upgrade_Job job;
    job.package = settings.package;
    std::vector<std::string> rest = args;
    while (!rest.empty() && (rest[0] == "--downgrade" || rest[0] == "--unsigned")) {
        (rest[0] == "--downgrade" ? job.downgrade : job.unsigned_ok) = true;
        rest.erase(rest.begin());
    }
    if (rest.size() != 1) return Usage(settings);
    char resolved[PATH_MAX];
    struct stat st;
    if (!realpath(rest[0].c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISREG(st.st_mode))
        Fail("no archive " + rest[0]);
    job.archive = resolved;
    umask(022);
    if (!Only_Root_Writes(job.package) && geteuid() == 0)
        Fail(job.package + " may be changed by others than root, so it is not upgraded");
    int wait_seconds = Upgrade_Wait_Seconds(settings);
    Catch_Stop_Signals();
    Fd_Guard lock = Take_Upgrade_Lock(job.package, wait_seconds);
    Stage_Guard stage(job.package);
    job.stage = stage.path();
    job.unpacked = job.stage + "/archive";
    Open_Archive(job);
    Verify_Release_List(job);
    Copy_Archive(job);
    Verify_Archive(job);
    Stop_If_Signalled();
    Unpack_Archive(job);
    Stop_If_Signalled();
    Read_Stage(job);
    Check_Against_Info(job);
    Refuse_Unfit(job);
    Refuse_Other_File_Systems(job);
    Stop_If_Signalled();
    Install_Files(job);
    std::string what;
    if (int rc = Set_Package_Folders(settings, what); rc != 0)
        Fail("cannot give " + what + " to root, mode 0755 (" + strerror(-rc) + ")");
    job.record.info_sha256 = Installed_Info_Sha256(job.package);
    if (job.record.signed_release)
        job.record.judged = Judged_Key(Standing_Of(job.package, job.record, Installed_Version(job.package)), job.record);
    if (int rc = Write_Release_Record(job.package, job.record); rc != 0) {
        // A record that the archive brought must not stand for this one.
        unlink((job.package + "/" + kReleaseRecordName).c_str());
        Say_To_Stderr("cannot write " + job.package + "/" + kReleaseRecordName + " (" + strerror(-rc) + "), so check and the page " +
            "cannot tell how this archive was checked");
    }
    Say_To_Stdout("upgraded " + job.package + " from " + job.archive);
    return 0;
}
