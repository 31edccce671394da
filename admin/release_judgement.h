// Root's judgement of the release record (release_record.h): whether the
// install bears out the signature that it names. The page shows "signed
// by" only where root wrote this judgement's key into the record (its
// "judged:" line): upgrade as it writes the record, start as it looks at
// it; check judges it and changes nothing. A record that outlived its install (a package unpacked
// over it that left it), names a key the package does not trust, or
// claims another version than INFO's is judged "none", and so is one
// whose key cannot be told trusted.
#ifndef ORVANE_ADMIN_RELEASE_JUDGEMENT_H
#define ORVANE_ADMIN_RELEASE_JUDGEMENT_H

#include <string>

#include "release_record.h"

enum class Release_Standing {
    Missing,           // no record
    Not_A_Record,      // a file that is no record
    Unpacked_By_Hand,  // the package's own record: no signature, no INFO digest
    Outlived,          // its INFO digest is not the installed INFO's
    Unsigned_Upgrade,  // upgrade --unsigned wrote it
    Untrusted_Key,     // the package trusts no key of its id
    Other_Version,     // its trusted comment names another version than INFO's
    Keys_Unreadable,   // the package's trusted keys cannot be read (check/files.cpp names that)
    Signed,            // a trusted key's, for this INFO
};

// How PACKAGE's INFO (its version, info_version) and trusted keys bear out
// record.
Release_Standing Standing_Of(const std::string& package, const Release_Record& record, const std::string& info_version);

// The version that a trusted comment "orvane VERSION ..." names, or "".
std::string Comment_Version(const std::string& comment);

// The judged line's value for a signed record: its key when it stands, else "none".
std::string Judged_Key(Release_Standing standing, const Release_Record& record);

// Reads PACKAGE/web/release.txt into record and judges it; with write, a
// signed record whose judged line differs from the judgement is written
// afresh with it (only when no one but root may write web/).
Release_Standing Judge_Release_Record(const std::string& package, const std::string& info_version, Release_Record& record,
                                      bool write);

// INFO's version, "" when INFO has none or cannot be read.
std::string Installed_Version(const std::string& package);

#endif
