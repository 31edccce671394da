// How the installed package was checked when it was installed: the key
// that signed its release, or that no signature was checked. A note, no
// problem: an unsigned install is the owner's choice.
#include <cerrno>

#include "check.h"
#include "folder_fd.h"
#include "release_record.h"

void Check_Release(Check_Context& ctx) {
    if (ctx.upgrading) return;
    const std::string& package = ctx.settings.package;
    std::string text;
    Release_Record record;
    int read = Read_Root_File(package + "/" + kReleaseRecordName, text, 4096);
    if (read == -ENOENT) {
        Note("the installed package is unsigned: no upgrade checked its signature (it was unpacked by hand); an "
             "upgrade of a signed release checks one");
        return;
    }
    if (read != 0 || !Parse_Release_Record(text, record)) {
        Note(package + "/" + kReleaseRecordName + " is no release record, so how the installed package was checked is "
             "unknown; an upgrade of a signed release writes it afresh");
        return;
    }
    if (!record.signed_release && record.info_sha256 == "none") {
        Note("the installed package is unsigned: no upgrade checked its signature (it was unpacked by hand); an "
             "upgrade of a signed release checks one");
        return;
    }
    if (record.info_sha256 != Installed_Info_Sha256(package)) {
        Note("the installed package is unsigned: it was unpacked by hand after the upgrade that " +
             std::string(record.signed_release ? "checked key " + record.key_id : "was run with --unsigned"));
        return;
    }
    if (!record.signed_release) {
        Note("the installed package is unsigned: it was installed by upgrade --unsigned");
        return;
    }
    Note("the installed package is signed by trusted key " + record.key_id + ": " + record.trusted_comment);
}
