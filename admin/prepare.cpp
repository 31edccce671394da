#include "prepare.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "app_setting.h"
#include "fd_guard.h"
#include "file_kind.h"
#include "folder_fd.h"
#include "open_regular.h"
#include "say.h"
#include "settings_file.h"
#include "upgrade.h"
#include "web_step.h"

namespace {

enum { kConfCopyMs = 10000 };

// Root's 0755 for the folder open on fd and every folder below it, but
// etc/ and an upgrade's unpacked archive in the package's own folder.
int Set_Tree(int fd, const std::string& path, bool top, std::string& what) {
    // Done before the listing: once the folder is root's with mode 0755, no other ordinary user
    // can add or swap names while the walk goes on.
    if (int rc = Set_Folder_Access(fd, 0, 0, 0755); rc != 0) {
        what = path;
        return rc;
    }
    std::vector<std::string> names;
    if (int rc = Folder_Names(fd, names); rc != 0) {
        what = path;
        return rc;
    }
    for (const std::string& name : names) {
        // Prepare_Install gives etc/ to the web group with mode 02775, which this walk would undo.
        // Only the top level is exempt: web/etc would be set like the rest.
        if (top && (name == "etc" || name.compare(0, 9, ".upgrade-") == 0)) continue;
        if (Kind_At(fd, name) != File_Kind::Folder) continue;
        int sub = Open_Folder_At(fd, name);
        if (sub < 0) continue;  // gone meanwhile, or no longer a folder
        Fd_Guard guard(sub);
        if (int rc = Set_Tree(sub, path + "/" + name, false, what); rc != 0) return rc;
    }
    return 0;
}

// Removes the ACLs of what fd is open on, access and default alike, so that
// its mode alone says who may do what (an ACL that grants the web server's
// user less than its group's mode would deny orvane what start gave). A
// file system without ACLs has none to remove.
void Drop_Acls(int fd) {
    for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"}) fremovexattr(fd, name);
}

// Makes path and its missing parents (root's folders), as mkdir -p would.
int Make_Folders(const std::string& path) {
    // For /var/lib/x the parts are /var, /var/lib and, once find returns npos, the whole path. The
    // search starts at index 2, past the leading slash, so no empty part is tried.
    for (size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return -errno;
    }
    return 0;
}

// The package's default value of the setting, from its default file's
// text; empty when it holds none.
std::string Default_Setting(const std::string& text) {
    std::string value;
    Settings_Text_Value(text, ORVANE_SETTING_SECTION, ORVANE_SETTING_KEY, value);
    return value;
}

// A setting that the file lost gets the package's default back, written
// by the web server's user under the settings lock, as orvane writes it,
// so that the next status query can bring it in line with the binding. A
// failure does not stop the start: check tells why the file cannot be
// written.
void Put_Back_Setting(const Admin_Settings& settings, const User_Identity& web_user, const std::string& conf,
                      const std::string& value) {
    if (value.empty()) return;
    Step_Result put = Run_Web_Step(web_user, kConfCopyMs, [&] {
        if (!Setting_Lost(conf)) return 0;
        return Settings_File_Set(conf.c_str(), ORVANE_SETTING_SECTION, ORVANE_SETTING_KEY, value.c_str()) == 0 ? 0 : 1;
    });
    if (!put.Ok())
        Say_To_Stderr("could not put back the setting \"" ORVANE_SETTING_KEY "\" of " + conf + " as " + settings.web_user + "; " +
            settings.init_script + " check tells why");
}

}  // namespace

bool Setting_Lost(const std::string& conf) {
    char value[255] = "";
    int32_t length = sizeof value;
    int32_t read = Settings_File_Get(conf.c_str(), ORVANE_SETTING_SECTION, ORVANE_SETTING_KEY, value, &length);
    return read == -ENOENT || (read >= 0 && value[0] == '\0');
}

namespace {

// Fails the action: there is no user or group (what) of that name, which
// the setting gave (and where it came from), with setup's fix.
[[noreturn]] void Fail_No_Such(const Admin_Settings& settings, const std::string& what, const std::string& name,
                               const std::string& setting, const std::string& value, const std::string& remark) {
    Fail("no " + what + " " + name + " (" + setting + ", " + Source_Words(settings, setting) + "); fix: " +
         Shell_Quote(settings.init_script) + " setup " + setting + "=" + value + " # " + remark);
}

}  // namespace

User_Identity Web_User_Or_Fail(const Admin_Settings& settings) {
    User_Identity user;
    if (Look_Up_User(settings.web_user, user) != 0)
        Fail_No_Such(settings, "user", settings.web_user, "ORVANE_WEB_USER", "USER", "the user that the web server runs as");
    return user;
}

gid_t Web_Group_Or_Fail(const Admin_Settings& settings) {
    gid_t gid;
    if (Look_Up_Group(settings.web_group, gid) != 0)
        Fail_No_Such(settings, "group", settings.web_group, "ORVANE_WEB_GROUP", "GROUP", "the web server's group");
    return gid;
}

int Set_Package_Folders(const Admin_Settings& settings, std::string& what) {
    // Giving folders to root takes root; a local run by another user leaves them as they are.
    if (geteuid() != 0) return 0;
    int fd = Open_Folder(settings.package);
    if (fd < 0) {
        what = settings.package;
        return fd;
    }
    Fd_Guard package(fd);
    return Set_Tree(package.Get(), settings.package, true, what);
}

void Prepare_Install(const Admin_Settings& settings) {
    const std::string etc = settings.package + "/etc";
    const std::string conf = etc + "/orvane.conf";
    const std::string fallback = settings.package + "/conf/orvane.conf.default";
    gid_t web_gid = Web_Group_Or_Fail(settings);
    User_Identity web_user = Web_User_Or_Fail(settings);
    std::string what;
    if (int rc = Set_Package_Folders(settings, what); rc != 0)
        Fail("cannot give " + what + " to root, mode 0755 (" + strerror(-rc) + ")");
    // The upgrades' lock is there from the first start on, so that a check
    // holds it shared and an upgrade that starts meanwhile waits. One that
    // cannot be made is the upgrade's to name (check names its kind).
    if (geteuid() == 0) {
        Fd_Guard package(Open_Folder(settings.package));
        if (package.Get() >= 0) Fd_Guard lock(Make_Upgrade_Lock(package.Get()));
    }

    // The archive holds no etc/: a first start makes it.
    if (Kind_Of(etc) == File_Kind::Missing && mkdir(etc.c_str(), 0755) != 0 && errno != EEXIST)
        Fail("cannot make " + etc);
    int etc_fd = Open_Folder(etc);
    if (etc_fd < 0)
        Fail(etc + " is " + Kind_Words(Kind_Of(etc)) + ", not a folder; fix: rm " + etc + ", then run " + settings.init_script +
             " start");
    Fd_Guard etc_guard(etc_fd);
    Drop_Acls(etc_fd);
    if (Set_Folder_Access(etc_fd, geteuid() == 0 ? 0 : uid_t(-1), web_gid, 02775) != 0)
        Fail("cannot give " + etc + " to group " + settings.web_group);
    if (!Kinds_Sound(File_Kind::File, {conf})) throw Action_Failed{1};
    // The settings file, opened in etc/ without following what is planted
    // (no link, no FIFO, no second name): the web group's, 0664, as orvane
    // needs it to read and rewrite it, with no ACL.
    if (int conf_fd = Open_Regular_At(etc_fd, "orvane.conf", O_RDONLY); conf_fd >= 0) {
        Fd_Guard conf_guard(conf_fd);
        Drop_Acls(conf_fd);
        if ((fchown(conf_fd, uid_t(-1), web_gid) != 0 || fchmod(conf_fd, 0664) != 0) && geteuid() == 0)
            Fail("cannot give " + conf + " to group " + settings.web_group + ", mode 0664 (" + strerror(errno) + ")");
    }

    std::string text;
    bool trusted = Only_Root_Writes(settings.package + "/conf") || geteuid() != 0;
    bool have_default = trusted && Read_Root_File(fallback, text) == 0;
    if (Kind_At(etc_fd, "orvane.conf") == File_Kind::Missing) {
        if (!have_default) Fail(fallback + " is missing, or others may change it; fix: reinstall the package");
        // The web server's user copies the default into a fresh name in
        // etc/, then links that name in, never over a file made meanwhile.
        Step_Result made = Run_Web_Step(web_user, kConfCopyMs, [&] {
            std::string temp = etc + "/.orvane.conf.XXXXXX";
            int fd = mkstemp(temp.data());
            if (fd < 0) return 1;
            bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fchown(fd, uid_t(-1), web_gid) == 0 &&
                      fchmod(fd, 0664) == 0 && fsync(fd) == 0;
            close(fd);
            if (ok && link(temp.c_str(), conf.c_str()) != 0 && errno != EEXIST) ok = false;
            unlink(temp.c_str());
            return ok ? 0 : 1;
        });
        if (!made.Ok()) Fail("cannot make " + conf + " as " + settings.web_user);
    } else if (Kind_At(etc_fd, "orvane.conf") == File_Kind::File && have_default) {
        Put_Back_Setting(settings, web_user, conf, Default_Setting(text));
    }

    const std::string& home = settings.client_home;
    if (Kind_Of(home) == File_Kind::Missing && Make_Folders(home) != 0) Fail("cannot make " + home);
    int home_fd = Open_Folder(home);
    if (home_fd < 0)
        Fail("the client's home " + home + " is " + Kind_Words(Kind_Of(home)) + ", not a folder; fix: rm " + home +
             ", then run " + settings.init_script + " start");
    Fd_Guard home_guard(home_fd);
    Drop_Acls(home_fd);
    if (Set_Folder_Access(home_fd, uid_t(-1), web_gid, 02770) != 0)
        Fail("cannot give " + home + " to group " + settings.web_group);
}
