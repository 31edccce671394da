/*
 * Turns a release record into its lines and back, writes it into the package and digests the
 * installed INFO. Writer and parser share the lead constants, and the parser takes the lines in
 * the writer's order, carrying one position through Take_Line. A line out of order or text left
 * over at the end makes the whole text no record.
 */
#include "release_record.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"
#include "folder_fd.h"
#include "open_regular.h"
#include "sha256.h"
#include "write_file_atomic.h"

namespace {

constexpr const char kSignatureLead[] = "signature: ";
constexpr const char kKeyLead[] = "key ";
constexpr const char kCommentLead[] = "trusted comment: ";
constexpr const char kInfoLead[] = "info sha256: ";
constexpr const char kJudgedLead[] = "judged: ";

// The text after lead on the next line of text (from at), moving at past
// the line; false when that line does not start with lead.
bool Take_Line(const std::string& text, size_t& at, const char* lead, std::string& value) {
    // A line counts only with its newline, so a text cut off in mid-line is refused.
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    std::string line = text.substr(at, end - at);
    std::string want(lead);
    if (line.compare(0, want.size(), want) != 0) return false;
    value = line.substr(want.size());
    // at moves only on success, so a caller can try an optional line and go on from the same
    // place.
    at = end + 1;
    return true;
}

bool Is_Hex_Digest(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

std::string Release_Record_Text(const Release_Record& record) {
    std::string text = kSignatureLead;
    if (record.signed_release)
        text += std::string(kKeyLead) + record.key_id + "\n" + kCommentLead + record.trusted_comment + "\n";
    else
        text += "none\n";
    text += kInfoLead + record.info_sha256 + "\n";
    // "none" stands bare, while a key gets its lead back: judged "0A1B" is written as "judged: key
    // 0A1B".
    if (record.signed_release && !record.judged.empty())
        text += kJudgedLead + (record.judged == "none" ? record.judged : kKeyLead + record.judged) + "\n";
    return text;
}

bool Parse_Release_Record(const std::string& text, Release_Record& record) {
    // The record is reset, then filled line by line, so after false it may hold some of the
    // fields.
    record = Release_Record{};
    size_t at = 0;
    std::string signature;
    if (!Take_Line(text, at, kSignatureLead, signature)) return false;
    // 4 is the length of kKeyLead: "key 0A1B" leaves "0A1B" as the id.
    if (signature.compare(0, 4, kKeyLead) == 0) {
        record.signed_release = true;
        record.key_id = signature.substr(4);
        bool hex = !record.key_id.empty() && record.key_id.size() <= 16 &&
                   record.key_id.find_first_not_of("0123456789ABCDEF") == std::string::npos;
        if (!hex || !Take_Line(text, at, kCommentLead, record.trusted_comment)) return false;
    } else if (signature != "none") {
        return false;
    }
    if (!Take_Line(text, at, kInfoLead, record.info_sha256)) return false;
    if (!(record.info_sha256 == "none" || Is_Hex_Digest(record.info_sha256))) return false;
    // Root's judgement (release_judgement.h): a signed record's key, or none.
    std::string judged;
    // Only a signed record may have this line; after an unsigned one it stays unread and the final
    // length test refuses the text.
    if (record.signed_release && Take_Line(text, at, kJudgedLead, judged)) {
        if (judged != "none" && judged != kKeyLead + record.key_id) return false;
        record.judged = judged == "none" ? judged : record.key_id;
    }
    return at == text.size();
}

int Write_Release_Record(const std::string& package, const Release_Record& record) {
    Atomic_Write_Options options;
    options.mode = 0644;
    return Write_File_Atomic(package + "/" + kReleaseRecordName, Release_Record_Text(record), options);
}

std::string Installed_Info_Sha256(const std::string& package) {
    int opened = Open_Regular_At(AT_FDCWD, (package + "/INFO").c_str(), O_RDONLY);
    // A failed open or a failed read gives "none", just as a missing INFO does.
    if (opened < 0) return "none";
    Fd_Guard file(opened);
    std::string hex;
    return Sha256_File_Hex(file.Get(), hex) == 0 ? hex : "none";
}
