/*
 * Judges a release record against the installed INFO and the package's trusted keys, and can store
 * the verdict in the record. Judge_Release_Record reads and parses the file, lets Standing_Of
 * weigh it and, for a signed record, turns the standing into the judged value. Standing_Of's tests
 * run in a fixed order, and the first that applies names the standing.
 */
#include "release_judgement.h"

#include <cerrno>
#include <sstream>
#include <vector>

#include "folder_fd.h"
#include "info_file.h"
#include "trusted_keys.h"

namespace {

// Whether the package's trusted keys hold the key: 1 yes, 0 no, -1 when
// they cannot be read.
int Trusts(const std::string& package, const std::string& key_id) {
    std::string text;
    std::vector<Trusted_Key> keys;
    if (Read_Root_File(package + "/conf/trusted-keys", text) != 0 || Parse_Trusted_Keys(text, keys) != 0) return -1;
    for (const Trusted_Key& key : keys)
        if (Key_Id_Text(key.id) == key_id) return 1;
    return 0;
}

}  // namespace

std::string Comment_Version(const std::string& comment) {
    std::istringstream words(comment);
    std::string name, version;
    // "orvane 1.0.1 commit" gives "1.0.1"; "orvane v1.0" gives "", as the second word must start
    // with a digit.
    if (!(words >> name >> version) || name != "orvane" || version.empty() || version[0] < '0' || version[0] > '9')
        return "";
    return version;
}

Release_Standing Standing_Of(const std::string& package, const Release_Record& record, const std::string& info_version) {
    // Comes before the digest comparison, which would call this record outlived whenever INFO can
    // be read.
    if (!record.signed_release && record.info_sha256 == "none") return Release_Standing::Unpacked_By_Hand;
    if (record.info_sha256 != Installed_Info_Sha256(package)) return Release_Standing::Outlived;
    if (!record.signed_release) return Release_Standing::Unsigned_Upgrade;
    // Unreadable keys (-1) do not return at once: a version mismatch is named first.
    int trusts = Trusts(package, record.key_id);
    if (trusts == 0) return Release_Standing::Untrusted_Key;
    std::string claimed = Comment_Version(record.trusted_comment);
    // An empty version on either side skips the comparison.
    if (!claimed.empty() && !info_version.empty() && claimed != info_version) return Release_Standing::Other_Version;
    return trusts < 0 ? Release_Standing::Keys_Unreadable : Release_Standing::Signed;
}

std::string Judged_Key(Release_Standing standing, const Release_Record& record) {
    return standing == Release_Standing::Signed ? record.key_id : "none";
}

Release_Standing Judge_Release_Record(const std::string& package, const std::string& info_version, Release_Record& record,
                                      bool write) {
    std::string text;
    int read = Read_Root_File(package + "/" + kReleaseRecordName, text, 4096);
    if (read == -ENOENT) return Release_Standing::Missing;
    if (read != 0 || !Parse_Release_Record(text, record)) return Release_Standing::Not_A_Record;
    Release_Standing standing = Standing_Of(package, record, info_version);
    if (!write || !record.signed_release) return standing;
    std::string judged = Judged_Key(standing, record);
    // A judgement that already stands in the record is not written again.
    if (judged != record.judged && Only_Root_Writes(package + "/web")) {
        record.judged = judged;
        Write_Release_Record(package, record);
    }
    return standing;
}

std::string Installed_Version(const std::string& package) {
    Info_File info;
    return Read_Info(package + "/INFO", info) ? info.Value("version") : "";
}
