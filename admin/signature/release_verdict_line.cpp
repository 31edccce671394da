/*
 * Turns a verdict into one sentence for the user by setting its file, detail and key id into fixed
 * wording. What detail holds depends on the check: a read error, a line number, an ownership fault
 * or the checksum list's path, so each case has to fit what Verify_Release stored for it.
 */
#include "release_signature.h"

std::string Release_Verdict_Line(const Release_Verdict& v) {
    const std::string& f = v.file;
    switch (v.check) {
        case Release_Check::Verified:
            return f + " is signed by trusted key " + v.key_id + ": " + v.trusted_comment;
        case Release_Check::Keys_Missing: return "the trusted keys file " + f + " cannot be read: " + v.detail;
        case Release_Check::Keys_Unsafe: return "the trusted keys file " + f + " is not safe to trust: " + v.detail;
        case Release_Check::Keys_Malformed: return "the trusted keys file " + f + " is malformed at " + v.detail;
        case Release_Check::No_Trusted_Key:
            return "the trusted keys file " + f + " holds no key, so no release can be verified";
        case Release_Check::Signature_Missing:
            return "the release's signature " + f + " cannot be read: " + v.detail;
        case Release_Check::Signature_Malformed:
            return "the release's signature " + f + " is not a minisign signature: malformed at " + v.detail;
        case Release_Check::Checksums_Missing: return "the checksum list " + f + " cannot be read: " + v.detail;
        case Release_Check::Unknown_Key:
            return "the release's signature " + f + " is by key " + v.key_id + ", which is not a trusted key";
        case Release_Check::Bad_Signature:
            return "the release's signature " + f + " does not match its checksum list: one of them was changed";
        case Release_Check::Trusted_Comment_Changed:
            return "the trusted comment of the release's signature " + f + " was changed after signing";
        case Release_Check::Checksums_Malformed:
            return "the signed checksum list " + f + " is malformed at " + v.detail;
        // Here file is the archive's name and detail the list's path, as in "a.tar is not listed
        // in /r/SHA256SUMS".
        case Release_Check::Not_Listed: return f + " is not listed in " + v.detail;
        case Release_Check::Archive_Unreadable: return f + " cannot be read: " + v.detail;
        case Release_Check::Checksum_Mismatch:
            return f + " is not the file that " + v.detail + " lists under that name";
    }
    // Reached for Crypto_Unavailable, which has no case above and is also the check of a
    // default-made verdict.
    return "the release's signature " + f + " was not checked";
}
