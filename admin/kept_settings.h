// The install's settings, kept: PACKAGE/conf/install-settings, root's,
// 0600, in a folder only root writes (never etc/, which the web group
// writes), holds what the owner gave to setup, one NAME=VALUE a line, so
// that a start at boot, with a bare environment, does what the owner's
// shell did. Only the names of kKeptNames are kept; a name not in the file
// is the platform's default (ONDREL_USER: the web server's user). An
// upgrade keeps the file (no archive holds it), uninstall keeps it, and
// uninstall --purge removes it.
#ifndef ORVANE_ADMIN_KEPT_SETTINGS_H
#define ORVANE_ADMIN_KEPT_SETTINGS_H

#include <map>
#include <string>

extern const char* const kKeptNames[6];
constexpr const char* kKeptSettingsName = "install-settings";  // in conf/

using Kept_Values = std::map<std::string, std::string>;

// Whether name is one of kKeptNames.
bool Kept_Name(const std::string& name);

// PACKAGE/conf/install-settings.
std::string Kept_Settings_Path(const std::string& package);

// Reads the file without following a link at any name of conf/ or the
// file, and takes it only when it is a regular file of one name, root's
// (or the caller's), that neither its group nor others may write, in a
// conf/ that only root (or the caller) writes. Returns true with values
// (none when there is no file); false with fault, one line that says what
// is wrong with the file and its fix, when it is not taken (values is
// then empty).
bool Read_Kept_Settings(const std::string& package, Kept_Values& values, std::string& fault);

// The file's text for values: a remark line, then NAME=VALUE lines in
// kKeptNames' order.
std::string Kept_Settings_Text(const Kept_Values& values);

// Replaces the file with values (0600, root's), or removes it when values
// is empty. 0, or a negative errno.
int Write_Kept_Settings(const std::string& package, const Kept_Values& values);

#endif
