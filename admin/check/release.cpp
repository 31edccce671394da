// How the installed package was checked when it was installed: the key
// that signed its release, or that no signature was checked. A note, no
// problem: an unsigned install is the owner's choice. A record that claims
// what the install contradicts (a key the package does not trust, another
// version than INFO's) is a problem: the page shows it.
#include <cerrno>
#include <sstream>

#include "check.h"
#include "folder_fd.h"
#include "release_record.h"
#include "trusted_keys.h"

namespace {

// The version that a trusted comment "orvane VERSION ..." names, or "".
std::string Comment_Version(const std::string& comment) {
    std::istringstream words(comment);
    std::string name, version;
    if (!(words >> name >> version) || name != "orvane" || version.empty() || version[0] < '0' || version[0] > '9')
        return "";
    return version;
}

// Whether the package's trusted keys hold the key: 1 yes, 0 no, -1 when
// they cannot be read (a line of check/files.cpp names that).
int Trusts(const std::string& package, const std::string& key_id) {
    std::string text;
    std::vector<Trusted_Key> keys;
    if (Read_Root_File(package + "/conf/trusted-keys", text) != 0 || Parse_Trusted_Keys(text, keys) != 0) return -1;
    for (const Trusted_Key& key : keys)
        if (Key_Id_Text(key.id) == key_id) return 1;
    return 0;
}

}  // namespace

void Check_Release(Check_Context& ctx) {
    if (ctx.upgrading) return;
    const std::string& package = ctx.settings.package;
    const std::string record_path = package + "/" + kReleaseRecordName;
    std::string text;
    Release_Record record;
    int read = Read_Root_File(record_path, text, 4096);
    if (read == -ENOENT) {
        // Every package ships one, and every upgrade writes it.
        Note("the release record " + record_path + " is missing, so how the installed package was checked is "
             "unknown; an upgrade of a signed release writes it afresh");
        return;
    }
    if (read != 0 || !Parse_Release_Record(text, record)) {
        Note(record_path + " is no release record, so how the installed package was checked is "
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
    const std::string fix = ctx.reinstall_cmd + " # writes the record afresh as it checks the signature";
    if (Trusts(package, record.key_id) == 0) {
        Problem(ctx,
                "the release record " + record_path + " says key " + record.key_id + " signed the installed package, " +
                    "but the package trusts no key " + record.key_id + ", so the record is not what an upgrade wrote " +
                    "and the app's page shows a false signature",
                fix);
        return;
    }
    std::string version = ctx.has_info ? ctx.info.Value("version") : "";
    std::string claimed = Comment_Version(record.trusted_comment);
    if (!claimed.empty() && !version.empty() && claimed != version) {
        Problem(ctx,
                "the release record " + record_path + " says a signed release of version " + claimed +
                    " was installed, but the installed package's INFO says " + version +
                    ", so the record is not what an upgrade wrote and the app's page shows a false signature",
                fix);
        return;
    }
    Note("the installed package is signed by trusted key " + record.key_id + ": " + record.trusted_comment);
}
