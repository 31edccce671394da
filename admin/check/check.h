// check: looks over the whole install and changes nothing but its own
// probe files, which it removes. What the web server's user will do (make a
// file in etc/ and in the client's home, rewrite the settings, read a
// session file and the client's log, reach the client's socket) is tried
// as that user, in a child of its own (web_step.h), whose deadline root
// keeps. Root opens nothing in etc/ or the client's home but through a
// no-follow, non-blocking open with a check of what was opened, and looks at
// names there with lstat; modes are read only to explain a probe that failed.
//
// Each problem is one line on standard output: "orvane: WHAT, so WHY; fix:
// COMMAND". COMMAND mends it when pasted into root's shell on the NAS; what
// follows " # " is a remark, and a fix that no command can do is a remark
// alone. ARCHIVE in a fix stands for the package's archive. Lines "orvane:
// note: ..." say what check looked at; they are no problem.
#ifndef ORVANE_ADMIN_CHECK_H
#define ORVANE_ADMIN_CHECK_H

#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "info_file.h"
#include "settings.h"
#include "user_identity.h"
#include "web_server_seen.h"
#include "web_step.h"

// A name in the package (relative to it) with its lstat, etc/ and an
// upgrade's unpacked archive left out (check/files.cpp).
struct Package_Path {
    std::string name;
    struct stat st;
    bool root_alone;  // no one but root may change it, nor any folder above it in the package
};

struct Check_Context {
    explicit Check_Context(const Admin_Settings& s) : settings(s) {}
    const Admin_Settings& settings;
    User_Identity web;          // the web server's user, when it exists
    bool web_ok = false;        // it exists and is in the web group: probes run as it
    Server_Mismatch server;     // the running web server that serves orvane, against the settings
    bool has_info = false;      // the package's INFO was read
    Info_File info;
    std::string init_cmd;       // the init script, quoted for the shell
    std::string reinstall_cmd;  // INIT upgrade ARCHIVE
    std::string reinstall;      // the same, with its remark
    bool upgrading = false;     // an upgrade holds its lock: its stage and half-renamed files are its own
    int problems = 0;
    std::set<std::string> commands;  // the fixes' commands given so far
    // The package's names, walked once per check (Package_Paths).
    bool paths_walked = false;
    std::vector<Package_Path> paths;
};

// The lines (check.cpp).
void Problem(Check_Context& ctx, const std::string& what, const std::string& fix);
void Note(const std::string& text);

// How a line describes a name (check/describe.cpp), each from lstat or
// lgetxattr alone, never following a link at the last name.
std::string Described(const std::string& path);  // "owner:group mode", as "root:www-data 775"
std::string Acl_Words(const std::string& path);  // " with an ACL", or ""
// What removes path's ACL, then " && ": "setfacl -b PATH" where the NAS has
// setfacl and only root writes path's folder (setfacl follows a link),
// else without_setfacl ("" for none); "" when path has no ACL.
std::string Acl_Fix(const std::string& path, const std::string& without_setfacl);
std::string Mount_Point(const std::string& path);
long long Free_Kib(const std::string& path);     // -1 when unknown
long long Free_Inodes(const std::string& path);  // -1 when unknown or not counted
std::string Owner_Name(uid_t uid);               // the user's name, "UNKNOWN" when it has none
std::string Errno_Words(const Step_Result& step);  // the C library's words for the errno a probe reported, else its output quoted

// Why the web server's user could make no file in folder (a probe's errno):
// label names the folder in the line, denied says what a denial does,
// otherwise what a read-only or full file system does, fix mends a denial
// (start, which removes an ACL too, is said to when there is one).
void Why_No_File(Check_Context& ctx, const std::string& label, const std::string& folder, int error,
                 const std::string& denied, const std::string& otherwise, const std::string& fix);

// The tools that a fix may name (check/nas_tools.cpp).
bool Tool_On_Path(const std::string& name);  // an executable file of that name in a folder of PATH
// The fix that puts user into group: usermod where the NAS has it, else
// addgroup (busybox's), else a sed that changes the group's line of
// group_file (/etc/group) in place.
std::string Join_Group_Fix(const std::string& user, const std::string& group, const std::string& group_file);

// A probe as the web server's user, bounded by deadline_ms of root's clock.
Step_Result Probe(const Check_Context& ctx, int deadline_ms, const std::function<int()>& body);
// In a probe's body: makes a file in folder with mkstemp, writes a block of
// data to it (so that a full file system shows) and removes it. 0, or the
// errno of the step that failed.
int Make_And_Remove_File(const std::string& folder);
// In a probe's body: reports errno (Step_Value) and returns status.
int Print_Errno(int status);

// Every name below the package, in byte order, links not followed: walked
// the first time an area asks, then kept in ctx for the rest of the check
// (check/files.cpp).
const std::vector<Package_Path>& Package_Paths(Check_Context& ctx);
// Whether the package's name is a regular file that no one but root may
// change, nor replace: only such a file is run as root.
bool Only_Root_Changes(Check_Context& ctx, const std::string& name);

// Whether a path setting is absolute: the areas that use one that is not
// are left out, its line given by Check_Given_Settings.
bool Absolute_Setting(const std::string& path);

// The areas, in the order check runs them (check/check.cpp). The running
// web server against the settings comes first: a difference that this
// call's environment makes is said, and check looks no further (false); a
// server's credentials become the probes' (check/web_server.cpp).
bool Check_Server_Agrees(Check_Context& ctx);
void Check_Given_Settings(Check_Context& ctx);
void Check_Web_Server(Check_Context& ctx);
void Check_Client_User(Check_Context& ctx);  // check/client_user.cpp
void Check_Programs(Check_Context& ctx);
void Check_Loader(Check_Context& ctx);
void Check_C_Library(Check_Context& ctx);
void Check_Files(Check_Context& ctx);
void Check_Clock(Check_Context& ctx);  // check/clock.cpp
void Check_Package_Modes(Check_Context& ctx);
void Check_Settings_Folder(Check_Context& ctx);
void Check_Session_Store(Check_Context& ctx);
void Check_Client(Check_Context& ctx);
void Check_Release(Check_Context& ctx);  // check/release.cpp: a note of how the install was checked

#endif
