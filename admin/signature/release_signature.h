// Verify_Release: whether a package archive is one of a signed release,
// for root's program to check an archive before it installs it.
//
// A release folder (scripts/release.sh makes one) holds the archives,
// SHA256SUMS, which lists their SHA-256 (checksum_list.h), and
// SHA256SUMS.minisig, minisign's signature of SHA256SUMS
// (signature_file.h), whose trusted comment names the version, the commit
// and the files. An archive is taken when the signature is by one of the
// trusted keys (trusted_keys.h; the installed package's conf/trusted-keys),
// over SHA256SUMS and over its trusted comment, and SHA256SUMS lists the
// archive's name with the archive's SHA-256. An archive renamed to another
// name of the list fails on that name's digest.
//
// The archive is read through a descriptor that the caller opened, so that
// the file checked is the file the caller then unpacks (from the same
// descriptor). A file that someone else may write can still change after
// the check: verify a copy that only root may write, and unpack that copy;
// or give the digest that the caller computed of the bytes it copied, as
// it copied them, which is then compared in place of a read.
#ifndef ORVANE_RELEASE_SIGNATURE_H
#define ORVANE_RELEASE_SIGNATURE_H

#include <string>

// The names of a release's checksum list and of its signature.
constexpr const char kChecksumListName[] = "SHA256SUMS";
constexpr const char kSignatureFileName[] = "SHA256SUMS.minisig";

// How a check ended, in the order the checks run: the first that fails is
// the answer.
enum class Release_Check {
    Verified,                 // signed by a trusted key, and the archive is the one listed
    Keys_Missing,             // the trusted keys file cannot be read (a symbolic link included)
    Keys_Unsafe,              // it is not owned by the user that checks, or its group or others may write it
    Keys_Malformed,           // it is not a trusted keys file (detail: the line)
    No_Trusted_Key,           // it holds no key, so no release can be verified
    Signature_Missing,        // SHA256SUMS.minisig cannot be read
    Signature_Malformed,      // it is not a minisign signature file (detail: the line)
    Checksums_Missing,        // SHA256SUMS cannot be read
    Unknown_Key,              // the signature is by a key that is not trusted (key_id names it)
    Bad_Signature,            // the signature does not match SHA256SUMS: the list (or the signature) was changed
    Trusted_Comment_Changed,  // SHA256SUMS is signed, but its trusted comment was changed
    Checksums_Malformed,      // the signed SHA256SUMS is not a checksum list (detail: the line)
    Not_Listed,               // SHA256SUMS does not list the archive's name
    Archive_Unreadable,       // the archive's descriptor cannot be read
    Checksum_Mismatch,        // the archive's SHA-256 is not the one listed for its name
    Crypto_Unavailable,       // libsodium could not be initialised
};

struct Release_Files {
    std::string trusted_keys;  // the trusted keys file
    std::string checksums;     // SHA256SUMS
    std::string signature;     // SHA256SUMS.minisig
    int archive_fd = -1;       // the archive, open for reading; read with pread, its offset left as it was
    std::string archive_sha256;  // the archive's SHA-256 in lower-case hex as the caller read it; when
                                 // not empty, it is compared and archive_fd is not read
    std::string archive_name;  // the name SHA256SUMS lists it under
};

// The files of a release whose archive lies at archive_path (open on
// archive_fd): SHA256SUMS and SHA256SUMS.minisig in the archive's folder,
// and the archive listed under the last part of its path.
Release_Files Release_Files_Beside(const std::string& trusted_keys, const std::string& archive_path, int archive_fd);

struct Release_Verdict {
    Release_Check check = Release_Check::Crypto_Unavailable;
    std::string file;             // the file the verdict is about (for Verified: the archive's name)
    std::string detail;           // why a file cannot be read ("No such file or directory"), the wrong
                                  // line ("line 3"), for Keys_Unsafe what is wrong ("owned by uid 1000"),
                                  // for Not_Listed and Checksum_Mismatch the checksum list's path;
                                  // "" otherwise
    std::string key_id;           // the signature's key id (trusted_keys.h, Key_Id_Text), once it is known
    std::string trusted_comment;  // Verified only: the signed trusted comment, what the signer says the release is
};

// Runs the checks on files, reading each text file whole (at most 1 MiB;
// a larger one cannot be read). A text file is opened without blocking
// and must be a regular file; the trusted keys file must not be a
// symbolic link either.
Release_Verdict Verify_Release(const Release_Files& files);

// One line, without a line feed, that names the cause for the user (or,
// for Verified, what was verified): "the signature /r/SHA256SUMS.minisig is
// by key 0123456789ABCDEF, which is not a trusted key", say.
std::string Release_Verdict_Line(const Release_Verdict& verdict);

#endif
