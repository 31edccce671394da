// Whether root may run anything of the package: every name of it (but
// etc/, the web group's, and what lies below), the package folder, and
// every folder above it up to /, belong to root (or to the caller, in a
// local run by the package's owner) and may be written by no one else, as
// a home is judged before its keys are trusted. A folder above that others
// may write is accepted only when it is sticky (as /tmp), so that no one
// but its owner may rename the name below it; that name is then judged.
#ifndef ORVANE_ADMIN_PACKAGE_TRUST_H
#define ORVANE_ADMIN_PACKAGE_TRUST_H

#include <string>
#include <sys/stat.h>
#include <vector>

#include "settings.h"

struct Loose_Path {
    std::string path;    // absolute
    struct stat st;      // from lstat
    bool wrong_owner;    // neither root's nor the caller's
    bool others_write;   // its group or others may write it
};

// The names that others than root may change, the folders above the package
// first, then the package's own in path order; none when all are sound.
std::vector<Loose_Path> Loose_Package_Paths(const Admin_Settings& settings);

// The fix for one such name: its owner and mode set right, then the
// archive unpacked again, as a file of it may have been replaced.
std::string Loose_Path_Fix(const Loose_Path& loose);

// Before an action runs anything of the package: each loose name said with
// its fix (at most 20, then how many more), then the action fails with
// status (1; 4 for status, which then cannot tell).
void Refuse_Loose_Package(const Admin_Settings& settings, const std::string& action, int status);

#endif
