// The installed package's release record, web/release.txt: what the last
// upgrade learned of the archive it installed, for check and for the page
// (which the web server serves from web/). Root writes it after each
// upgrade, and start and check write its judged line afresh, whole, by a
// rename; web/ is root's 0755.
//
//   signature: key 0123456789ABCDEF          (signed by a trusted key)
//   trusted comment: orvane 1.0.1 commit ... files ...
//   info sha256: <SHA-256 of the INFO installed with it, or "none">
//   judged: key 0123456789ABCDEF             (root's judgement, release_judgement.h:
//                                             the key, or "none" when the install belies it)
// or, for upgrade --unsigned:
//   signature: none
//   info sha256: ...
//
// The package as built holds the record "signature: none" with the INFO
// digest "none": unpacked by hand, it says that no signature was checked;
// a package older than records has none, which says the same.
// The INFO's digest tells a record that outlived its install (a package
// unpacked by hand over it) from one that is the install's own. The page
// shows the key only from the judged line, which root writes.
#ifndef ORVANE_ADMIN_RELEASE_RECORD_H
#define ORVANE_ADMIN_RELEASE_RECORD_H

#include <string>

constexpr const char kReleaseRecordName[] = "web/release.txt";

struct Release_Record {
    bool signed_release = false;  // verified against a trusted key
    std::string key_id;           // the key's id, as minisign shows it
    std::string trusted_comment;  // what the signer says the release is
    std::string info_sha256;      // the installed INFO's digest, "none" without INFO
    std::string judged;           // a signed record's judged line: its key_id, "none", or "" (no line)
};

// The lines of the record, as written.
std::string Release_Record_Text(const Release_Record& record);

// Parses a record's text: false when it is not a record.
bool Parse_Release_Record(const std::string& text, Release_Record& record);

// Writes PACKAGE/web/release.txt (root's 0644) through a fresh name and a
// rename: 0 or a negative errno.
int Write_Release_Record(const std::string& package, const Release_Record& record);

// The SHA-256 of PACKAGE/INFO, or "none" when it has none.
std::string Installed_Info_Sha256(const std::string& package);

#endif
