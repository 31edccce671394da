/*
 * Decides whether an archive belongs to a signed release, as a chain in which each step rests on
 * the one before. The trusted keys vouch for the signature, the signature for the checksum list,
 * and the list for the archive's digest. Verify_Release stops at the first failure and returns a
 * verdict that names the file concerned; the helpers above it turn error codes and line numbers
 * into that verdict's detail.
 */
#include "release_signature.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "checksum_list.h"
#include "read_text_file.h"
#include "signature_file.h"
#include "trusted_keys.h"
#include "verify_signature.h"
#include "sha256.h"

namespace {

// 1,048,576 bytes; the -EFBIG text below states this limit in words, so change both together.
constexpr size_t kMaxText = 1 << 20;

std::string Error_Text(int error) {
    switch (error) {
        case -EINVAL: return "not a regular file";
        case -ELOOP: return "a symbolic link";
        case -EFBIG: return "larger than 1 MiB";
        default: return strerror(-error);
    }
}

std::string Line_Text(size_t number) { return "line " + std::to_string(number); }

// Leaves key_id and trusted_comment empty; callers that know them fill them in afterwards.
Release_Verdict Verdict(Release_Check check, const std::string& file, const std::string& detail = "") {
    Release_Verdict verdict;
    verdict.check = check;
    verdict.file = file;
    verdict.detail = detail;
    return verdict;
}

// Without a default case, a result not named here ends as Crypto_Unavailable and can never pass as
// Verified.
Release_Check From_Signature_Check(Signature_Check check) {
    switch (check) {
        case Signature_Check::Verified: return Release_Check::Verified;
        case Signature_Check::Unknown_Key: return Release_Check::Unknown_Key;
        case Signature_Check::Bad_Signature: return Release_Check::Bad_Signature;
        case Signature_Check::Trusted_Comment_Changed: return Release_Check::Trusted_Comment_Changed;
    }
    return Release_Check::Crypto_Unavailable;
}

}  // namespace

// For "/r/a.tar" the folder is "/r/" and the listed name "a.tar". For a bare "a.tar" the folder is
// "", so both release files are sought in the current directory. archive_sha256 stays empty, so
// the archive is read unless the caller sets it.
Release_Files Release_Files_Beside(const std::string& trusted_keys, const std::string& archive_path, int archive_fd) {
    size_t slash = archive_path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : archive_path.substr(0, slash + 1);
    Release_Files files;
    files.trusted_keys = trusted_keys;
    files.checksums = folder + kChecksumListName;
    files.signature = folder + kSignatureFileName;
    files.archive_fd = archive_fd;
    files.archive_name = archive_path.substr(slash == std::string::npos ? 0 : slash + 1);
    return files;
}

Release_Verdict Verify_Release(const Release_Files& files) {
    std::string text;
    struct stat info;
    int error = Read_Text_File(files.trusted_keys, Links::Refuse, kMaxText, text, &info);
    if (error) return Verdict(Release_Check::Keys_Missing, files.trusted_keys, Error_Text(error));
    if (info.st_uid != geteuid())
        return Verdict(Release_Check::Keys_Unsafe, files.trusted_keys, "owned by uid " + std::to_string(info.st_uid));
    // Mode 0644 passes; 0664 is refused, since the group could add a key of its own.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return Verdict(Release_Check::Keys_Unsafe, files.trusted_keys, "writable by its group or others");
    std::vector<Trusted_Key> keys;
    if (size_t line = Parse_Trusted_Keys(text, keys))
        return Verdict(Release_Check::Keys_Malformed, files.trusted_keys, Line_Text(line));
    if (keys.empty()) return Verdict(Release_Check::No_Trusted_Key, files.trusted_keys);

    error = Read_Text_File(files.signature, Links::Follow, kMaxText, text);
    if (error) return Verdict(Release_Check::Signature_Missing, files.signature, Error_Text(error));
    Signature_File signature;
    if (size_t line = Parse_Signature_File(text, signature))
        return Verdict(Release_Check::Signature_Malformed, files.signature, Line_Text(line));

    error = Read_Text_File(files.checksums, Links::Follow, kMaxText, text);
    if (error) return Verdict(Release_Check::Checksums_Missing, files.checksums, Error_Text(error));
    // text holds the list's bytes as read, and the same string is parsed below, so the entries
    // used are exactly those the signature covers. Reading the file again in between would break
    // that.
    Release_Check check = From_Signature_Check(Verify_Signature(keys, signature, text));
    if (check != Release_Check::Verified) {
        Release_Verdict verdict = Verdict(check, files.signature);
        verdict.key_id = Key_Id_Text(signature.key_id);
        return verdict;
    }

    std::vector<Checksum_Line> lines;
    if (size_t line = Parse_Checksum_List(text, lines))
        return Verdict(Release_Check::Checksums_Malformed, files.checksums, Line_Text(line));
    const Checksum_Line* listed = Find_Checksum(lines, files.archive_name);
    if (!listed) return Verdict(Release_Check::Not_Listed, files.archive_name, files.checksums);
    // The comparison below is of strings, so a digest given by the caller must be lower-case hex
    // like the list's.
    std::string digest = files.archive_sha256;
    error = digest.empty() ? Sha256_File_Hex(files.archive_fd, digest) : 0;
    if (error) return Verdict(Release_Check::Archive_Unreadable, files.archive_name, Error_Text(error));
    if (digest != listed->sha256) return Verdict(Release_Check::Checksum_Mismatch, files.archive_name, files.checksums);

    Release_Verdict verdict = Verdict(Release_Check::Verified, files.archive_name);
    verdict.key_id = Key_Id_Text(signature.key_id);
    verdict.trusted_comment = signature.trusted_comment;
    return verdict;
}
