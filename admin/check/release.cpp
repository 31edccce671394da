// How the installed package was checked when it was installed: the key
// that signed its release, or that no signature was checked. A note, no
// problem: an unsigned install is the owner's choice. A record that claims
// what the install contradicts (a key the package does not trust, another
// version than INFO's) is a problem. The page names the key of the
// record's judged line (release_judgement.h), which start writes afresh:
// check says when the page names a key that the install belies.
#include "check.h"
#include "release_judgement.h"

void Check_Release(Check_Context& ctx) {
    if (ctx.upgrading) return;
    const std::string& package = ctx.settings.package;
    const std::string record_path = package + "/" + kReleaseRecordName;
    std::string version = ctx.has_info ? ctx.info.Value("version") : "";
    Release_Record record;
    const std::string fix = ctx.reinstall_cmd + " # writes the record afresh as it checks the signature";
    const std::string false_record = ", so the record is not what an upgrade wrote";
    Release_Standing standing = Judge_Release_Record(package, version, record, false);
    // What the page shows of a record that the install belies.
    const std::string page = standing != Release_Standing::Signed && record.signed_release && record.judged == record.key_id
                                 ? "the app's page names key " + record.key_id + " until " + ctx.init_cmd +
                                       " start judges the record afresh"
                                 : "the app's page calls the install unsigned";
    switch (standing) {
    case Release_Standing::Missing:
        // Every package ships one, and every upgrade writes it.
        Note("the release record " + record_path + " is missing, so how the installed package was checked is "
             "unknown; an upgrade of a signed release writes it afresh");
        return;
    case Release_Standing::Not_A_Record:
        Note(record_path + " is no release record, so how the installed package was checked is "
             "unknown; an upgrade of a signed release writes it afresh");
        return;
    case Release_Standing::Unpacked_By_Hand:
        Note("the installed package is unsigned: no upgrade checked its signature (it was unpacked by hand); an "
             "upgrade of a signed release checks one");
        return;
    case Release_Standing::Outlived:
        Note("the installed package is unsigned: it was unpacked by hand after the upgrade that " +
             std::string(record.signed_release ? "checked key " + record.key_id + "; " + page : "was run with --unsigned"));
        return;
    case Release_Standing::Unsigned_Upgrade:
        Note("the installed package is unsigned: it was installed by upgrade --unsigned");
        return;
    case Release_Standing::Untrusted_Key:
        Problem(ctx,
                "the release record " + record_path + " says key " + record.key_id + " signed the installed package, " +
                    "but the package trusts no key " + record.key_id + false_record + ", and " + page,
                fix);
        return;
    case Release_Standing::Other_Version:
        Problem(ctx,
                "the release record " + record_path + " says a signed release of version " +
                    Comment_Version(record.trusted_comment) + " was installed, but the installed package's INFO says " +
                    version + false_record + ", and " + page,
                fix);
        return;
    case Release_Standing::Keys_Unreadable:
        Note("the installed package was signed by key " + record.key_id + " (" + record.trusted_comment +
             "), but the package's trusted keys cannot be read; " + page);
        return;
    case Release_Standing::Signed:
        Note("the installed package is signed by trusted key " + record.key_id + ": " + record.trusted_comment);
        return;
    }
}
